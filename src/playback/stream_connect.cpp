// Connecting network streams on workers, and handing what they opened to the UI thread.
#include "stream_connect.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell.h"
#include "speech.h"
#include "thread_check.h"
#include "tr.h"

namespace playback {

namespace {

// One connection. Its worker connects, then offers the result to the UI thread and waits for
// the answer: the UI thread takes the stream (and owns it from then on) or refuses it; a
// refused stream, or one whose connection was abandoned before the UI thread answered, is
// freed by the worker. So a stream is freed exactly once, and never plays unless taken.
struct Job {
  enum class Offer { None, Made, Taken, Refused };

  Job(std::uint64_t id_, std::string url_) : id(id_), url(std::move(url_)) {}

  // ---- immutable after creation ----
  const std::uint64_t id;
  const std::string url;
  const std::shared_ptr<audio::CancelToken> cancel = std::make_shared<audio::CancelToken>();

  // ---- UI thread only ----
  std::function<void(StreamConnection)> done;
  std::thread worker;  // joined on the UI thread once `finished`

  // ---- set by the worker as it returns ----
  std::atomic<bool> finished{false};

  // ---- guarded by mutex ----
  std::mutex mutex;
  std::condition_variable answered;
  Offer offer = Offer::None;
  bool abandoned = false;
  StreamConnection result;
};

// The offer as posted to the UI thread. A task dropped unrun (the window is gone) refuses it.
// Made in place and never copied: a copy's end would refuse the offer.
struct OfferRecord {
  OfferRecord() = default;
  OfferRecord(const OfferRecord&) = delete;
  OfferRecord& operator=(const OfferRecord&) = delete;
  std::shared_ptr<Job> job;
  ~OfferRecord() {
    if (!job) return;
    {
      std::lock_guard lk(job->mutex);
      if (job->offer == Job::Offer::Made) job->offer = Job::Offer::Refused;
    }
    job->answered.notify_all();
  }
};

// ---- UI thread ----------------------------------------------------------------------------

void Abandon(Job& job) {
  {
    std::lock_guard lk(job.mutex);
    job.abandoned = true;
  }
  job.answered.notify_all();
  job.cancel->Cancel();  // the connection in progress ends at once
}

// The workers not yet joined; at the end of the program every one is abandoned and joined.
class JobList {
 public:
  ~JobList() { StopAll(); }
  void Add(std::shared_ptr<Job> job) { jobs_.push_back(std::move(job)); }
  // Joins the workers that have returned.
  void Reap() {
    std::erase_if(jobs_, [](const std::shared_ptr<Job>& job) {
      if (!job->finished) return false;
      if (job->worker.joinable()) job->worker.join();
      return true;
    });
  }
  void StopAll() {
    for (const auto& job : jobs_) Abandon(*job);
    for (const auto& job : jobs_) {
      if (job->worker.joinable()) job->worker.join();
    }
    jobs_.clear();
  }

 private:
  std::vector<std::shared_ptr<Job>> jobs_;
};

JobList& Jobs() {
  SL_ASSERT_UI_THREAD();
  static JobList jobs;
  return jobs;
}

// The connection the UI thread waits for, or null.
std::shared_ptr<Job>& Pending() {
  SL_ASSERT_UI_THREAD();
  static std::shared_ptr<Job> pending;
  return pending;
}

std::uint64_t NextJobId() {
  static std::uint64_t last = 0;
  return ++last;
}

// The worker's result reaches the UI thread: taken when its connection is still the pending
// one, refused otherwise.
void Deliver(std::unique_ptr<OfferRecord> record) {
  std::shared_ptr<Job> job = record->job;
  bool take;
  {
    std::lock_guard lk(job->mutex);
    take = job->offer == Job::Offer::Made && !job->abandoned && Pending() == job;
    job->offer = take ? Job::Offer::Taken : Job::Offer::Refused;
  }
  job->answered.notify_all();
  record.reset();
  if (!take) return;
  Pending().reset();
  Jobs().Reap();
  auto done = std::move(job->done);
  done(job->result);
}

void SpeakConnectingIfPending(std::uint64_t id) {
  if (Pending() && Pending()->id == id) Speak(Tr("Connecting"));
}

// ---- the worker -----------------------------------------------------------------------------

void Work(const std::shared_ptr<Job>& job) {
  StreamConnection result = ConnectStream(job->url, job->cancel);
  bool offered = false;
  {
    std::lock_guard lk(job->mutex);
    job->result = result;
    if (!job->abandoned) {
      job->offer = Job::Offer::Made;
      offered = true;
    }
  }
  bool kept = false;
  if (offered) {
    // Without a window the record is destroyed in the call, which refuses the offer.
    auto record = std::make_unique<OfferRecord>();
    record->job = job;
    shell::PostResult(std::move(record), &Deliver);
    std::unique_lock lk(job->mutex);
    job->answered.wait(lk, [&] { return job->offer != Job::Offer::Made || job->abandoned; });
    if (job->offer == Job::Offer::Made) job->offer = Job::Offer::Refused;  // abandoned first
    kept = job->offer == Job::Offer::Taken;
  }
  if (!kept && result.source) audio::StreamFree(result.source);
  job->finished = true;
}

bool IsFinalFailure(int code) {
  // Network failures are final: retrying a dead or refusing server only multiplies the wait.
  return code == audio::ERROR_FILEOPEN || code == audio::ERROR_NONET ||
         code == audio::ERROR_TIMEOUT || code == audio::ERROR_SSL || code == audio::ERROR_CANCEL;
}

}  // namespace

StreamConnection ConnectStream(const std::string& url, std::shared_ptr<audio::CancelToken> cancel) {
  // Other failures are tried again with the block-wise download.
  const audio::DWORD flags = audio::STREAM_STATUS | audio::STREAM_DECODE | audio::SAMPLE_FLOAT;
  audio::HSTREAM source = audio::StreamCreateURL(url, 0, flags, cancel);
  if (!source && !IsFinalFailure(audio::ErrorGetCode())) {
    source = audio::StreamCreateURL(url, 0, flags | audio::STREAM_BLOCK, cancel);
  }
  return {source, source ? 0 : audio::ErrorGetCode()};
}

void StartStreamConnect(const std::string& url, std::function<void(StreamConnection)> done) {
  CancelStreamConnect();
  auto job = std::make_shared<Job>(NextJobId(), url);
  job->done = std::move(done);
  Jobs().Add(job);
  Pending() = job;
  job->worker = std::thread([job] { Work(job); });
  shell::PostTaskAfter(kConnectingAfter,
                       shell::UiTask([id = job->id] { SpeakConnectingIfPending(id); }));
}

bool StreamConnectPending() { return Pending() != nullptr; }

bool CancelStreamConnect() {
  std::shared_ptr<Job> job = std::move(Pending());
  Pending().reset();
  if (job) Abandon(*job);
  Jobs().Reap();
  return job != nullptr;
}

void StopStreamConnects() {
  Pending().reset();
  Jobs().StopAll();
}

}  // namespace playback

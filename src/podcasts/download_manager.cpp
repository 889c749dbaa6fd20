// The episode download queue (see download_manager.h): a process-wide DownloadQueue behind the
// plain functions, its workers, and the summary spoken when the queue runs dry.
#include "download_manager.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "http_download.h"
#include "log.h"
#include "shell.h"
#include "speech.h"
#include "thread_check.h"

namespace podcasts {
namespace {

constexpr std::size_t kMaxActive = 3;
constexpr auto kShutdownWait = std::chrono::seconds(3);  // per worker, all waited for at once

// A worker's end, for the wait at shutdown (std::thread has no join with a time limit).
class WorkerDone {
 public:
  void Signal() {
    std::lock_guard lk(mutex_);
    done_ = true;
    cv_.notify_all();
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mutex_);
    return cv_.wait_until(lk, deadline, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

struct Job {
  int id = 0;
  std::string url, path, title;
  std::shared_ptr<net::CancelToken> cancel = std::make_shared<net::CancelToken>();
};

struct ActiveJob {
  Job job;
  std::thread thread;  // not joinable when it could not be started
  std::shared_ptr<WorkerDone> done = std::make_shared<WorkerDone>();
};

// Creates the folder `path` is in when its parent exists: one level only, so that a downloads
// folder on a drive that is gone is not made again on another disk (the job fails instead).
void MakeTargetFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  mkdir(path.substr(0, slash).c_str(), 0777);  // an existing folder or a failure is fine here
}

class DownloadQueue : public std::enable_shared_from_this<DownloadQueue> {
 public:
  // Without a Shutdown first (a test that ends early, an exit that skipped it) the workers are
  // cancelled and left to end on their own.
  ~DownloadQueue() {
    for (auto& [id, entry] : active_) {
      entry.job.cancel->Cancel();
      if (entry.thread.joinable()) entry.thread.detach();
    }
  }
  // UI thread.
  void Enqueue(const std::vector<DownloadRequest>& requests);
  void OnJobFinished(int id, bool success);
  void Shutdown();

 private:
  bool AcceptLocked(const DownloadRequest& request);
  void StartJobs();
  // Worker thread: everything it touches is its own copy, its file and the cancel token.
  static void RunWorker(std::weak_ptr<DownloadQueue> owner, int id, std::string url,
                        std::string path, std::string title,
                        std::shared_ptr<net::CancelToken> cancel, std::shared_ptr<WorkerDone> done);

  // ---- Guarded by mutex_ ----
  std::mutex mutex_;
  std::vector<Job> queue_;           // waiting, in arrival order
  std::map<int, ActiveJob> active_;  // running (or failed to start), by id
  int next_id_ = 1;
  int batch_total_ = 0;  // jobs accepted since the queue was last idle
  int completed_ = 0;
  int failed_ = 0;
  bool shut_down_ = false;
};

bool DownloadQueue::AcceptLocked(const DownloadRequest& request) {
  for (const Job& job : queue_)
    if (job.url == request.audio_url) return false;
  for (const auto& [id, running] : active_)
    if (running.job.url == request.audio_url) return false;
  struct stat st;
  if (lstat(request.path.c_str(), &st) == 0) return false;
  Job job;
  job.id = next_id_++;
  job.url = request.audio_url;
  job.path = request.path;
  job.title = request.title;
  queue_.push_back(std::move(job));
  return true;
}

void DownloadQueue::Enqueue(const std::vector<DownloadRequest>& requests) {
  {
    std::lock_guard lk(mutex_);
    if (shut_down_) return;
    const bool idle = queue_.empty() && active_.empty();
    int accepted = 0;
    for (const DownloadRequest& request : requests) accepted += AcceptLocked(request) ? 1 : 0;
    if (accepted == 0) return;
    if (idle) {
      batch_total_ = completed_ = failed_ = 0;
    }
    batch_total_ += accepted;
  }
  StartJobs();
}

void DownloadQueue::StartJobs() {
  std::vector<int> not_started;
  {
    std::lock_guard lk(mutex_);
    while (!shut_down_ && active_.size() < kMaxActive && !queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.erase(queue_.begin());
      const int id = job.id;
      ActiveJob& entry = active_[id];
      entry.job = std::move(job);
      try {
        entry.thread = std::thread(&DownloadQueue::RunWorker, weak_from_this(), id, entry.job.url,
                                   entry.job.path, entry.job.title, entry.job.cancel, entry.done);
      } catch (const std::system_error& e) {
        LogFailure("DOWNLOAD", "start worker", "No thread for " + entry.job.url + ": " + e.what());
        not_started.push_back(id);
      }
    }
  }
  // Reported as every other end is, through the UI thread's queue.
  std::weak_ptr<DownloadQueue> self = weak_from_this();
  for (int id : not_started) {
    shell::PostTask(shell::UiTask([self, id] {
      if (auto q = self.lock()) q->OnJobFinished(id, false);
    }));
  }
}

void DownloadQueue::RunWorker(std::weak_ptr<DownloadQueue> owner, int id, std::string url,
                              std::string path, std::string title,
                              std::shared_ptr<net::CancelToken> cancel,
                              std::shared_ptr<WorkerDone> done) {
  MakeTargetFolder(path);
  const net::DownloadResult result = net::DownloadToFile(url, path, cancel.get());
  if (result.ok) {
    LogWrite("DOWNLOAD", "Downloaded \"" + title + "\" (" + std::to_string(result.bytes) +
                             " bytes) to " + path);
  } else if (!cancel->Cancelled()) {
    LogFailure("DOWNLOAD", "episode",
               "\"" + title + "\" from " + url + " failed: " + result.error_text);
  }
  const bool ok = result.ok;
  shell::PostTask(shell::UiTask([owner = std::move(owner), id, ok] {
    if (auto q = owner.lock()) q->OnJobFinished(id, ok);
  }));
  done->Signal();
}

void DownloadQueue::OnJobFinished(int id, bool success) {
  SL_ASSERT_UI_THREAD();
  std::thread thread;
  std::string summary;
  {
    std::lock_guard lk(mutex_);
    auto it = active_.find(id);
    if (it == active_.end()) return;  // ended by the shutdown already
    thread = std::move(it->second.thread);
    active_.erase(it);
    ++(success ? completed_ : failed_);
    const bool all_done = active_.empty() && queue_.empty();
    if (all_done && batch_total_ > 0) {
      char text[64];
      if (batch_total_ == 1)
        std::snprintf(text, sizeof text, "%s", success ? "Download complete" : "Download failed");
      else if (failed_ == 0)
        std::snprintf(text, sizeof text, "%d downloads complete", completed_);
      else
        std::snprintf(text, sizeof text, "%d complete, %d failed", completed_, failed_);
      summary = text;
    }
  }
  // The worker posted its end as its last act: this waits only for the thread to return.
  if (thread.joinable()) thread.join();
  // Spoken as it stands, in English, in every language.
  if (!summary.empty()) Speak(summary, true);
  StartJobs();
}

void DownloadQueue::Shutdown() {
  std::map<int, ActiveJob> running;
  {
    std::lock_guard lk(mutex_);
    shut_down_ = true;
    queue_.clear();
    running.swap(active_);
    for (auto& [id, entry] : running) entry.job.cancel->Cancel();
  }
  // The workers stop at once (a cancel is seen within about 100 ms) and delete their partial
  // files; one that does not end in time is left to finish on its own.
  const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
  for (auto& [id, entry] : running) {
    if (!entry.thread.joinable()) continue;
    if (entry.done->WaitUntil(deadline)) {
      entry.thread.join();
    } else {
      LogFailure("DOWNLOAD", "shutdown",
                 "The download of " + entry.job.url + " did not stop in time; left running");
      entry.thread.detach();
    }
  }
}

// ---- The process-wide queue: created on first use, UI thread only ----
std::shared_ptr<DownloadQueue>& TheQueue() {
  static std::shared_ptr<DownloadQueue> queue = std::make_shared<DownloadQueue>();
  return queue;
}

}  // namespace

void Enqueue(const std::string& url, const std::string& path, const std::string& title) {
  SL_ASSERT_UI_THREAD();
  TheQueue()->Enqueue({DownloadRequest{title, path, url}});
}

void EnqueueBatch(const std::vector<DownloadRequest>& requests) {
  SL_ASSERT_UI_THREAD();
  TheQueue()->Enqueue(requests);
}

void ShutdownDownloads() {
  SL_ASSERT_UI_THREAD();
  TheQueue()->Shutdown();
}

void ResetDownloadsForTesting() {
  SL_ASSERT_UI_THREAD();
  TheQueue()->Shutdown();
  TheQueue() = std::make_shared<DownloadQueue>();
}

}  // namespace podcasts

// A dialog's worker threads.
#include "worker_threads.h"

#include <system_error>

namespace ui {

// Cancels before joining so that each running request can end; a join without the cancel would
// wait for the whole request.
WorkerThreads::~WorkerThreads() {
  CancelAll();
  for (Job& job : jobs_) job.thread.join();
}

std::shared_ptr<net::CancelToken> WorkerThreads::Start(Work work) {
  JoinFinished();
  auto cancel = std::make_shared<net::CancelToken>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // `done` is set only after `work` returns, so JoinFinished joins only threads that have
    // already left their work and will not block on one.
    std::thread thread([work = std::move(work), cancel, done] {
      work(*cancel);
      done->store(true);
    });
    jobs_.push_back({std::move(thread), cancel, done});
  } catch (const std::system_error&) {
    return nullptr;  // no thread: the caller says the request failed
  }
  return cancel;
}

void WorkerThreads::CancelAll() {
  for (Job& job : jobs_) job.cancel->Cancel();
}

void WorkerThreads::JoinFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

// `last_job` is shared by every PendingRequest, so numbers are unique across dialogs. For example,
// when `last_job` is at its maximum, the first increment wraps it to 0, and the second gives 1.
unsigned PendingRequest::Begin() {
  static unsigned last_job = 0;
  Cancel();
  job_ = ++last_job;
  if (job_ == 0) job_ = ++last_job;  // after a wrap, 0 still means none
  return job_;
}

bool PendingRequest::Finish(unsigned job) {
  // Job 0 is refused even while nothing is pending, because 0 is never handed out.
  if (job == 0 || job != job_) return false;
  job_ = 0;
  cancel_.reset();
  return true;
}

bool PendingRequest::Cancel() {
  if (job_ == 0) return false;
  if (cancel_) cancel_->Cancel();
  cancel_.reset();
  job_ = 0;
  return true;
}

}  // namespace ui

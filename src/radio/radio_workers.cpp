// The radio dialog's worker threads.
#include "radio_workers.h"

#include <system_error>

namespace radio {

WorkerThreads::~WorkerThreads() {
  CancelAll();
  for (Job& job : jobs_) job.thread.join();
}

// Finished jobs are joined before the new one is added. If std::thread throws system_error, no job
// is added and the caller gets null.
std::shared_ptr<net::CancelToken> WorkerThreads::Start(Work work) {
  JoinFinished();
  auto cancel = std::make_shared<net::CancelToken>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([work = std::move(work), cancel, done] {
      work(*cancel);
      // done is set only after work returns, so JoinFinished joins only threads that have already
      // ended and never blocks.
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

}  // namespace radio

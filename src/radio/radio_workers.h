// The worker threads of the radio dialog: each runs one blocking request (a directory search, a
// stream look-up, the country list) with a cancel token of its own, and hands its result to the
// UI thread by posting (shell::PostTask). The owner (the dialog, on the UI thread) cancels them
// and, when it goes, waits for them: a cancelled request ends within about 100 ms, so no thread
// outlives the dialog and none ever touches a window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "http_fetch.h"

namespace radio {

class WorkerThreads {
 public:
  using Work = std::function<void(const net::CancelToken& cancel)>;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Cancels every thread and waits for them.
  ~WorkerThreads();

  // Runs `work` on a new thread; the returned token cancels it. Threads that have finished are
  // joined here, so the list never grows. Null when no thread could be started.
  std::shared_ptr<net::CancelToken> Start(Work work);
  void CancelAll();
  // Threads not yet joined (running, or finished since the last Start).
  std::size_t Count() const { return jobs_.size(); }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<net::CancelToken> cancel;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void JoinFinished();

  std::vector<Job> jobs_;  // owned by the thread that made the object
};

}  // namespace radio

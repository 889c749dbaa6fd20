// A dialog's worker threads: each runs one blocking request (a directory search, a feed, a
// stream look-up) with a cancel token of its own, and hands its result to the UI thread by
// posting (shell::PostTask). The owner (the dialog, on the UI thread) cancels them and, when it
// goes, waits for them: a cancelled request ends within about 100 ms, so no thread outlives the
// dialog and none ever touches a window. No wx: the logic of a subsystem may hold one too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "http_fetch.h"

namespace ui {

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

// The one request of a kind a dialog waits for (a search, a feed's load): a new one replaces the
// one pending, which is cancelled, and a result is taken only while its job number is still the
// pending one, so a late answer of a replaced or stopped request is dropped. Job numbers are never
// given twice in a run, so a result also never finds a later dialog's request. UI thread only.
class PendingRequest {
 public:
  // Cancels the pending request and makes a new one pending; its job number.
  unsigned Begin();
  // The cancel token of the pending job's worker (null when none could start).
  void Attach(std::shared_ptr<net::CancelToken> cancel) { cancel_ = std::move(cancel); }
  // True (and nothing is pending any more) when `job` is the pending one.
  bool Finish(unsigned job);
  // Cancels the pending request; true when one was pending.
  bool Cancel();
  bool Pending() const { return job_ != 0; }

 private:
  unsigned job_ = 0;  // 0: nothing pending
  std::shared_ptr<net::CancelToken> cancel_;
};

}  // namespace ui

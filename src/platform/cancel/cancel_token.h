// A cancel token: lets any thread abandon work in progress on another thread (a connection
// being opened, a stream being read). What does the work attaches a hook for as long as it
// runs; Cancel() runs every hook attached, once, and every hook attached later at once.
//
// Threads: every call from any thread. Hooks run on the thread that cancels (or attaches after
// the cancel), under the token's lock: a hook only flags and wakes, or cancels another token
// (never waits, never calls back into its own token). Lock order: the token's lock before
// whatever a hook takes (a chained token's lock included).
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace cancel {

class Token {
 public:
  void Cancel() {
    std::lock_guard lk(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& [id, hook] : hooks_) hook();
  }
  bool Cancelled() const {
    std::lock_guard lk(mutex_);
    return cancelled_;
  }
  // Runs `hook` on Cancel (at once when already cancelled); the id detaches it.
  int Attach(std::function<void()> hook) {
    std::lock_guard lk(mutex_);
    if (cancelled_) hook();
    hooks_.emplace_back(++last_id_, std::move(hook));
    return last_id_;
  }
  // After this returns the hook is not running and never runs again.
  void Detach(int id) {
    std::lock_guard lk(mutex_);
    std::erase_if(hooks_, [id](const auto& h) { return h.first == id; });
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  int last_id_ = 0;
  std::vector<std::pair<int, std::function<void()>>> hooks_;
};

}  // namespace cancel

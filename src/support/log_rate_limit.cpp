// The log's flood guard: windows per tag and kind, the lines each admits, the count of the rest.
#include "log_rate_limit.h"

namespace support {

// A window that operator[] has just made (written 0), or one that has ended, restarts at now.
// Write takes ended windows with TakeEnded first, so their counts are kept before the reset. The
// first kBurst lines are admitted and the rest only counted.
bool LogRateLimiter::Admit(const std::string& tag, const std::string& kind, std::time_t now) {
  Window& w = windows_[{tag, kind}];
  if (w.written == 0 || Ended(w, now)) w = Window{now, 0, 0};
  if (w.written < kBurst) {
    ++w.written;
    return true;
  }
  ++w.dropped;
  return false;
}

// Every ended window is erased. Only the ones that dropped lines are returned; a window with no
// drops vanishes without a report.
std::vector<LogRateLimiter::Dropped> LogRateLimiter::TakeEnded(std::time_t now) {
  std::vector<Dropped> ended;
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (!Ended(it->second, now)) {
      ++it;
      continue;
    }
    if (it->second.dropped > 0) {
      ended.push_back({it->first.first, it->first.second, it->second.dropped, it->second.start});
    }
    it = windows_.erase(it);
  }
  return ended;
}

// Ended or not, every window with drops is returned and all of them are cleared.
std::vector<LogRateLimiter::Dropped> LogRateLimiter::TakeAll() {
  std::vector<Dropped> all;
  for (const auto& [key, w] : windows_) {
    if (w.dropped > 0) all.push_back({key.first, key.second, w.dropped, w.start});
  }
  windows_.clear();
  return all;
}

}  // namespace support

// The log's flood guard: a failure that repeats (a dead station retried, a broken file in a long
// playlist, a device that keeps failing) writes its first few lines, then only counts, and the
// count is written as one line when its window ends. Pure bookkeeping over times the caller
// gives; log.cpp holds one under its lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace support {

class LogRateLimiter {
 public:
  // Lines of one kind written per window. Ten show the pattern of a repeating failure (which
  // entries, which codes) without letting one kind fill the file.
  static constexpr int kBurst = 10;
  // The window, in seconds. A failure repeating forever writes at most kBurst + 1 lines per
  // window: about 10 KB an hour, so the 1 MB log keeps days of them, and other lines beside.
  static constexpr std::time_t kWindowSeconds = 600;

  // Lines of one kind that were not written.
  struct Dropped {
    std::string tag;
    std::string kind;
    std::uint64_t count = 0;
    std::time_t since = 0;  // when the window of those lines began
  };

  // Whether a line of `kind` under `tag` at `now` is written; if not, it is counted. A line after
  // its kind's window ended starts a new window (call TakeEnded first, so the count of the old
  // one comes before it).
  bool Admit(const std::string& tag, const std::string& kind, std::time_t now);
  // The counts of every window that ended by `now` (in key order), forgetting those windows.
  std::vector<Dropped> TakeEnded(std::time_t now);
  // The counts of every window, ended or not, forgetting all of them (at the log's stop).
  std::vector<Dropped> TakeAll();

 private:
  struct Window {
    std::time_t start = 0;
    int written = 0;
    std::uint64_t dropped = 0;
  };
  static bool Ended(const Window& w, std::time_t now) {
    // A clock set back also ends it, so a window never lasts longer than it should.
    return now - w.start >= kWindowSeconds || now < w.start;
  }
  // Only kinds seen within their window are kept; kinds are a few constant words, so this
  // stays a handful of entries.
  std::map<std::pair<std::string, std::string>, Window> windows_;
};

}  // namespace support

// Test support: the program's log started in a temporary folder for the life of the object
// (XDG_STATE_HOME pointed there, restored after), and its lines read back. Header only: a test
// using it links sl_log (or sl_support).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "log.h"
#include "media.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() {
    if (const char* old = getenv("XDG_STATE_HOME")) old_ = std::string(old);
    setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    LogStart();
  }
  ~LogCapture() {
    LogStop();
    if (old_) {
      setenv("XDG_STATE_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Path() const { return dir_.file("Sonderlane/sonderlane.log"); }

  // Every line so far, without its time stamp and CR LF: "[TAG] message".
  std::vector<std::string> Lines() const {
    std::vector<char> bytes = ReadFileBytes(Path());
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      constexpr std::size_t kStamp = 22;  // "[YYYY-MM-DD hh:mm:ss] "
      lines.push_back(end - at >= kStamp ? text.substr(at + kStamp, end - at - kStamp)
                                         : text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // The lines holding every one of `parts`, joined by newlines (empty when none does), so that a
  // failed expectation shows what the log held.
  std::string Find(const std::vector<std::string>& parts) const {
    std::string found;
    for (const std::string& line : Lines()) {
      bool all = true;
      for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) found += (found.empty() ? "" : "\n") + line;
    }
    return found;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

}  // namespace testsupport

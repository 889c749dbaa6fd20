// The log file: one time-stamped line per call, rotated to a single backup above 1048575 bytes;
// repeating failures held back by the rate limiter.
#include "log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "log_rate_limit.h"

namespace {

// A log larger than this is moved to the backup before the next line is written.
constexpr off_t kRotateAboveBytes = 0xFFFFF;  // 1048575

// g_path is written by LogStart before the log is enabled and read under g_mutex after.
std::mutex g_mutex;  // serialises rotation and writing
std::string g_path;
std::atomic<bool> g_enabled{false};
support::LogRateLimiter g_limiter;  // guarded by g_mutex

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

// $XDG_STATE_HOME/Sonderlane, or ~/.local/state/Sonderlane; a relative $XDG_STATE_HOME is
// ignored, as the XDG rules say.
std::string LogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/Sonderlane";
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/Sonderlane";
}

void RotateIfNeeded(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size <= kRotateAboveBytes) return;
  const std::string backup = path + ".old";
  unlink(backup.c_str());
  rename(path.c_str(), backup.c_str());
}

// "YYYY-MM-DD hh:mm:ss" in local time.
std::string LocalStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

std::string FormatLine(const std::string& tag, std::string message, std::time_t now) {
  // A library's message may hold a line break; the line stays one line.
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "[" + LocalStamp(now) + "] [" + tag + "] " + message + "\r\n";
}

// Under g_mutex, with g_path set.
void WriteLocked(const std::string& tag, const std::string& message, std::time_t now) {
  RotateIfNeeded(g_path);
  int fd = open(g_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = FormatLine(tag, message, now);
  ssize_t ignored = write(fd, line.data(), line.size());  // one write: lines never interleave
  (void)ignored;
  close(fd);
}

void WriteDroppedLocked(const std::vector<support::LogRateLimiter::Dropped>& dropped,
                        std::time_t now) {
  for (const auto& d : dropped) {
    WriteLocked(d.tag,
                d.kind + ": " + std::to_string(d.count) + " more lines like this since " +
                    LocalStamp(d.since) + " were left out",
                now);
  }
}

// Writes one line unless the limiter holds it back (`kind` null: never). The counts of windows
// that ended come first, so they stand before the lines of the next window.
void Write(const std::string& tag, const std::string* kind, const std::string& message) {
  if (!g_enabled) return;
  std::lock_guard lock(g_mutex);
  if (g_path.empty()) return;
  const std::time_t now = std::time(nullptr);
  WriteDroppedLocked(g_limiter.TakeEnded(now), now);
  if (kind && !g_limiter.Admit(tag, *kind, now)) return;
  WriteLocked(tag, message, now);
}

}  // namespace

void LogStart() {
  {
    std::lock_guard lock(g_mutex);
    std::string folder = LogFolder();
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      g_path = folder + "/sonderlane.log";
    } else {
      g_path.clear();
    }
  }
  g_enabled = true;
  LogWrite("INIT", "Sonderlane logger started");
}

void LogStop() {
  if (!g_enabled) return;
  {
    std::lock_guard lock(g_mutex);
    auto dropped = g_limiter.TakeAll();
    if (!g_path.empty()) WriteDroppedLocked(dropped, std::time(nullptr));
  }
  LogWrite("EXIT", "Sonderlane logger stopped");
  g_enabled = false;
}

void LogWrite(const std::string& tag, const std::string& message) { Write(tag, nullptr, message); }

void LogFailure(const std::string& tag, const std::string& kind, const std::string& message) {
  Write(tag, &kind, message);
}

std::string LogFilePath() {
  std::lock_guard lock(g_mutex);
  return g_path;
}

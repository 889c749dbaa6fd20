// posix_spawn with a pipe for standard output, poll for the time-out, and a kill of the whole
// process group when it runs out.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>

extern char** environ;

namespace process {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// How often a cancel token is looked at while the program runs.
constexpr int kCancelCheckMs = 50;

bool IsCancelled(const cancel::Token* cancel) { return cancel && cancel->Cancelled(); }

// The longest line given to a line callback; the rest of a longer one is dropped.
constexpr std::size_t kMaxLine = 64 * 1024;

// Splits output into lines for a callback, across reads.
class LineSplitter {
 public:
  explicit LineSplitter(const LineCallback& on_line) : on_line_(on_line) {}

  void Add(const char* data, std::size_t size) {
    if (!on_line_) return;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      const bool after_return = after_return_;
      after_return_ = c == '\r';
      if (c == '\n' && after_return) continue;  // "\r\n" ends one line
      if (c == '\n' || c == '\r') {
        if (!overlong_) on_line_(pending_);
        pending_.clear();
        overlong_ = false;
      } else if (overlong_) {
        continue;  // the rest of a line that was cut
      } else if (pending_.size() < kMaxLine) {
        pending_ += c;
      } else {
        overlong_ = true;
        on_line_(pending_);
        pending_.clear();
      }
    }
  }

  // The output closed: a last line without an end is complete too.
  void Finish() {
    if (on_line_ && !pending_.empty()) on_line_(pending_);
    pending_.clear();
  }

 private:
  const LineCallback& on_line_;
  std::string pending_;
  bool overlong_ = false;      // the current line was cut and given already
  bool after_return_ = false;  // the last character was "\r"
};

// Waits for `pid` until the deadline; true when it ended (its status in *status).
bool WaitUntil(pid_t pid, Clock::time_point deadline, int* status, const cancel::Token* cancel) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // not our child any more: nothing to wait for
    if (MillisecondsLeft(deadline) == 0 || IsCancelled(cancel)) return false;
    usleep(2000);
  }
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, int timeout_ms, std::size_t max_output,
              const cancel::Token* cancel, const LineCallback& on_line) {
  RunResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);  // the caller may block signals; the program must not inherit that
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    result.error = spawned;
    return result;
  }
  result.started = true;

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  LineSplitter lines(on_line);
  bool closed = false;
  for (;;) {
    if (IsCancelled(cancel)) {
      result.cancelled = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    int ready = poll(&p, 1, cancel ? std::min(left, kCancelCheckMs) : left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && left > kCancelCheckMs && cancel) continue;  // look at the token again
    if (ready <= 0) {
      result.timed_out = true;  // no more output and no end within the time
      break;
    }
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;  // the program closed its output (usually: it ended)
      break;
    }
    lines.Add(buffer, static_cast<std::size_t>(n));
    std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), max_output - std::min(max_output, result.output.size()));
    result.output.append(buffer, keep);
  }
  close(out[0]);
  if (closed) lines.Finish();

  int status = 0;
  if (result.timed_out || result.cancelled || !WaitUntil(pid, deadline, &status, cancel)) {
    if (!result.cancelled && IsCancelled(cancel)) result.cancelled = true;
    if (!result.cancelled) result.timed_out = true;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace process

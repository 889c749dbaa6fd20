// Running an outside program (yt-dlp) and reading what it prints, with a time-out. The program is
// started from an argument vector with posix_spawn, never through a shell, so no text placed in
// its arguments is ever interpreted.
//
// Contract: Run blocks the calling thread until the program ends or its time runs out: call it on
// a worker, never on the UI thread. Standard input is /dev/null and standard error is discarded;
// the program runs in a process group of its own, killed whole when the time runs out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cancel_token.h"

namespace process {

struct RunResult {
  bool started = false;    // the program was started (false: `error` says why)
  bool timed_out = false;  // it was still running after the time-out and was killed
  bool cancelled = false;  // the cancel token was set while it ran; it was killed
  int exit_status = -1;    // its exit code; -1 when it was killed or never started
  int error = 0;           // errno of a start that failed
  std::string output;      // its standard output, at most the limit given
};

// Called with each line of standard output (without its end, "\n" or "\r") as soon as it is
// complete, on the thread that called Run, while the program still runs; a last line without an
// end is given when the output closes. Lines longer than 64 KiB are cut there.
using LineCallback = std::function<void(std::string_view line)>;

// Runs argv[0] (a path, or a name looked up on PATH) with argv[1..]. Reads its output to the end
// (at most `max_output` bytes are kept; the rest is read and dropped so the program is not
// blocked) and waits for it, at most `timeout_ms` in all.
// A `cancel` token set from another thread ends the program (its whole group) within about
// 100 ms; the result then says `cancelled` and holds what it printed so far. `on_line`, when given,
// sees every line as it arrives (the output is still collected as above, within its limit).
RunResult Run(const std::vector<std::string>& argv, int timeout_ms, std::size_t max_output = 1 << 20,
              const cancel::Token* cancel = nullptr, const LineCallback& on_line = {});

}  // namespace process

// The program's log: a small text file that records when the program starts and stops and every
// failure the user hears or sees (or does not: an entry skipped in a longer list) with its cause,
// so that a bug report with the log says what went wrong. It is kept readable while the program
// runs (opened, appended to and closed for every line) and below about one megabyte (a larger
// file is renamed to the single backup "sonderlane.log.old").
//
// File: $XDG_STATE_HOME/Sonderlane/sonderlane.log ($XDG_STATE_HOME defaults to ~/.local/state).
// Line: "[YYYY-MM-DD hh:mm:ss] [TAG] message" in local time, UTF-8, ending in CR LF; a CR or LF
// inside a message is written as a space.
// Every file error is silent: a line that cannot be written is lost and the program goes on.
#pragma once

#include <string>

// UI thread, once at start-up: finds the log path (creating the folder), enables the log and
// writes "[INIT] Sonderlane logger started".
void LogStart();
// UI thread, at shutdown: writes the counts of failures left out, then "[EXIT] Sonderlane logger
// stopped", and disables the log. Does nothing when the log is not started.
void LogStop();
// Any thread: one line with `tag` (short ASCII) and `message` (UTF-8). Does nothing while the
// log is not started. Lines from different threads never interleave.
void LogWrite(const std::string& tag, const std::string& message);
// Any thread: a failure, as LogWrite, with a limit on repeats. `message` says what failed and
// why: the error code, the errno text or the library's own message. `kind` (a few constant
// words, "open file") groups the failures that repeat: of one tag and kind, the first 10 lines
// in 10 minutes are written (LogRateLimiter), the rest only counted; the count is written as
// "[tag] kind: N more lines like this since YYYY-MM-DD hh:mm:ss were left out" with the first
// line written after the window ends, or at LogStop.
void LogFailure(const std::string& tag, const std::string& kind, const std::string& message);
// The log file's path (shown to the user as the place to look when something fails), or "" before
// LogStart.
std::string LogFilePath();

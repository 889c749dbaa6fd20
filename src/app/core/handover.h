// The running instance's side of the hand-over, on the UI thread: which handed-over paths are
// taken, the paths that arrive while the program starts (they join the command-line files), and
// the batch of pending paths that replaces the playlist when the open-pending timer fires.
// UI thread only.
#pragma once

#include <string>
#include <vector>

// The timer delays ReceiveHandOver asks for.
inline constexpr int kOpenPendingDelayMs = 300;  // collects a burst of hand-overs into one batch
inline constexpr int kNoOpenPendingTimer = -1;
// A hand-over this soon after the main window was created joins the command-line files.
inline constexpr double kStartUpWindowMs = 300.0;

// One handed-over record. Taken when `dw_data` is 1 or 2 and `path` names an existing
// file-system object; otherwise ignored. A path taken during start-up (DisableBatchDelay off,
// fewer than kStartUpWindowMs since the window was created, playlist not empty) is appended to
// the playlist (a playlist file as its entries, a folder as its files), and nothing else
// happens. Any other path is added to PendingFiles the same way. Returns the delay in ms with which the caller (re)starts
// the one-shot open-pending timer (kOpenPendingDelayMs, or 0 with DisableBatchDelay), or
// kNoOpenPendingTimer when no timer is wanted (ignored, or joined the playlist).
int ReceiveHandOver(int dw_data, const std::string& path, double ms_since_creation);

// What the open-pending timer does once it fired (the caller kills it first): replaces the
// playlist by the pending paths (with LoadFolder on and exactly one path pending: by that path's
// folder, starting at that file) with no current entry, empties PendingFiles and plays from the
// starting entry. True when there was something to open; the caller then brings the window to
// the front when BringToFront is on.
bool OpenPendingFiles();

// Paths handed over by later instances, waiting for the open-pending timer.
std::vector<std::string>& PendingFiles();

namespace instance {
// The playlist of a start with files: ExistingPathArguments (single_instance.h) in order, each
// playlist file replaced by its entries and each folder by its supported files.
std::vector<std::string> CollectCommandLineFiles(const std::vector<std::string>& args);
}  // namespace instance

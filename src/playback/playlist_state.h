// The playlist's state: ordered entries (local paths or URLs) and the current index. Plain data
// that now-playing texts, the status line and transport read; moving through it is playlist.h.
// UI thread only.
#pragma once

#include <string>
#include <vector>

namespace playback {

struct Playlist {
  std::vector<std::string> entries;
  int current = -1;   // the entry PlayItem last tried; stays on it when opening failed
  bool busy = false;  // PlayItem is running: moving through the list waits

  bool HasCurrent() const { return current >= 0 && current < static_cast<int>(entries.size()); }
};

// The process-wide playlist.
Playlist& ThePlaylist();

// Tests: an empty playlist with no current entry.
void ResetPlaylistForTesting();

}  // namespace playback

// The process-wide playlist state.
#include "playlist_state.h"
#include "thread_check.h"

namespace playback {

Playlist& ThePlaylist() {
  SL_ASSERT_UI_THREAD();
  static Playlist playlist;
  return playlist;
}

void ResetPlaylistForTesting() { ThePlaylist() = Playlist{}; }

}  // namespace playback

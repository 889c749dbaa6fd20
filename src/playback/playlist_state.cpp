// The process-wide playlist state.
#include "playlist_state.h"

namespace playback {

Playlist& ThePlaylist() {
  static Playlist playlist;
  return playlist;
}

void ResetPlaylistForTesting() { ThePlaylist() = Playlist{}; }

}  // namespace playback

// Now-playing announcements: the track PlayItem has just started, by its title or file name.
#include "now_playing.h"

#include "playback_settings.h"
#include "player.h"
#include "playlist_state.h"
#include "speech.h"

namespace playback {

void AnnounceTrack() {
  if (!Settings().SpeechTrackChange) return;
  std::string text = FoundTrackTitle();
  const Playlist& pl = ThePlaylist();
  if (text.empty() && pl.HasCurrent()) text = FileNameOf(pl.entries[pl.current]);
  if (!text.empty()) Speak(text, true);
}

}  // namespace playback

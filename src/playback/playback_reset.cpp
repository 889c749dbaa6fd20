// The playback subsystem's reset for tests.
#include "playback_reset.h"

#include "chapters.h"
#include "now_playing.h"
#include "player.h"
#include "playlist.h"
#include "stream_connect.h"
#include "stream_effects.h"
#include "tempo.h"

namespace playback {

// ReleaseStreams must run before Player() is overwritten, because it frees the handles stored
// there. Pending connects are stopped first, so none can finish afterwards.
void ResetPlaybackForTesting() {
  StopStreamConnects();
  ReleaseStreams();
  effects::DestroyTempoProcessor();
  Player() = PlayerState{};
  ResetPlaylistForTesting();
  SetPlaylistFollower({});
  SetItemListener({});
  SetStreamTitleListener({});
  SetExternalChapters({});
  ResetEffectCycleForTesting();
}

}  // namespace playback

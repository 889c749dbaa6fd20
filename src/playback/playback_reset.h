// Tests: the playback subsystem back to how the program starts, in one call, instead of each
// fixture resetting globals by hand.
#pragma once

namespace playback {

// Frees what is loaded (streams, tempo processor), empties the playlist and the chapters, selects
// the first effect parameter, and forgets the playlist follower and the stream-title listener.
// The audio library itself stays as the test set it up. UI thread.
void ResetPlaybackForTesting();

}  // namespace playback

// Gapless playback: while an item plays its last seconds, the item that will follow it is opened
// and queued behind it on the output stream, so consecutive tracks of an album, or the parts of
// an audiobook split into files, play on with no gap and no click. The item that follows is the
// one the end of the track would start (repeat, shuffle, the end of the list); when the end would
// stop or leave the next item paused, or the next item is a network stream, has another sample
// format or a remembered position, nothing is queued and the end goes as it always has.
// When the queued item begins to be heard, the playlist takes it up as if it had been started:
// the item left is told as played to its end and its position saved, the new one announced.
// UI thread only.
#pragma once

#include "audio.h"

namespace playback {

// Queues the next item when the current one is near its end and none is queued, and takes back
// one that is no longer the next (the list, repeat or shuffle changed). Called often (the
// status timer) and after every start.
void PrepareNextItem();
// The output with the queued item is being released: forget it (the output frees it).
void ForgetPreparedItem();
// The output's SYNC_JOIN, on the UI thread: the queued part `part` began to be heard.
void OnPartHeard(audio::HSTREAM part);

}  // namespace playback

// Loudness levelling's gain stage: a gain on one decoding source, before the tempo stage, so each
// file keeps its own gain exactly up to its last sample, also when the next file is joined
// behind it with no gap. A change of gain glides (a file measured while it plays reaches its
// gain without a jump). Where the gain is 1 and still, the samples pass bit-identical.
// UI thread, except the stage itself, which runs where the source is read.
#pragma once

#include "audio.h"

namespace effects {

// A stage attached to a source; `slot` < 0: none.
struct LevelStage {
  audio::HSTREAM source = 0;
  int slot = -1;
  unsigned generation = 0;
};

// Attaches a stage of `gain_db` to a float source not yet heard (the gain applies from its first
// sample). An empty stage when the source is not float or every stage is in use by a live source.
LevelStage AttachLevelStage(audio::HSTREAM source, float gain_db);
// Moves the stage's gain to `gain_db` over `glide_ms` (at once while nothing of the source was
// read yet). A stage whose source was freed (and whose slot may serve another source since) is
// left alone.
void SetLevelStageGain(const LevelStage& stage, float gain_db, int glide_ms);
// Whether the stage's source is still alive (and the stage its own).
bool LevelStageAlive(const LevelStage& stage);

}  // namespace effects

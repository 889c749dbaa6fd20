// Loudness levelling: every local file heard at one perceived loudness, the ReplayGain 2.0
// reference (-18 LUFS). A file's gain comes from its ReplayGain track tags (or Opus's
// R128_TRACK_GAIN), else from its measurement stored in the library database, else it is
// measured (EBU R128, on a worker thread, one file at a time) while it plays at the pre-amp's
// gain and glides to its own gain when the measurement arrives. The gain goes on each source
// (the file's own samples, up to its last one across a gapless join) and the output stage's
// true-peak limiter keeps the result under -1 dBTP. Network streams are left as they are.
// UI thread only.
#pragma once

#include <string>

#include "audio.h"

namespace loudness {

// Playback's source listener: gives a local source about to be heard its gain stage (0 dB while
// levelling is off, so switching on during play reaches it).
void OnSourceCreated(audio::HSTREAM source, const std::string& entry);

// Switches levelling: stored in the settings, the sources heard and queued glide to their gains
// (or back to 0 dB) in 20 ms, and the limiter crossfades in or out.
void SetLevelling(bool on);
// The key: switches and says "Loudness levelling on" or "Loudness levelling off".
void ToggleLevelling();

// Cancels the measurement under way and forgets those queued; waits for the worker. At exit,
// before the database closes.
void StopMeasuring();

// Tests: measurements started in this run, and whether one is under way or queued.
int MeasurementsStarted();
bool MeasuringPending();

}  // namespace loudness

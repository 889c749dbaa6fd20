// Skipping silence: every pause longer than [Playback] SkipSilenceMs is cut to that length in
// what is heard, before the tempo stage (audio::StreamSetSilenceSkip on each decoding stream),
// for files and for network streams that are not live. Positions stay the file's. The time cut
// out is a figure of its own, per file: it is never counted as time listened. UI thread only.
#pragma once

#include <string>

#include "audio.h"

namespace silence {

// Told of each source made to be heard (playback::AddSourceListener): kept, to be switched while
// it lives, and given the stage at once when skipping is on.
void OnSourceCreated(audio::HSTREAM source, const std::string& entry);
// Switches skipping on or off, in the settings and on every source alive, at once.
void SetSkipSilence(bool on);
// Ctrl+Shift+K: switches and says "Skip silence on" / "Skip silence off".
void ToggleSkipSilence();
// The threshold changed in the settings: every source alive takes it.
void ApplyThreshold();
// Seconds cut out of the file heard so far (0 when none, or nothing plays from a decoding stream).
double SecondsSavedInFileHeard();
// The sentence said for `seconds` saved: "No silence skipped", "Saved 1 minutes, 12 seconds".
std::string SavedText(double seconds);
// Ctrl+Shift+G: says the time saved in the file heard.
void SpeakTimeSaved();

}  // namespace silence

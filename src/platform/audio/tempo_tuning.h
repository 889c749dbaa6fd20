// Inside the audio layer: the tuning of the tempo stream, shared by its parts (tempo_source.cpp,
// tempo_splice.cpp, tempo_pipeline.cpp). Each constant says what it does to the sound and what
// it costs; change them here and nowhere else.
#pragma once

#include <cstdint>

namespace audio::detail {

// ---- Tuning (each constant's effect on the sound) ----------------------------------------------
// Length of the crossfade that joins two paths. Long enough to hide the join (SoundTouch's own
// overlap is 8 ms), short enough to keep a pitch change prompt.
constexpr double kCrossfadeSeconds = 0.008;
// Raw history kept for splices. It must hold what sits inside SoundTouch: about 0.1 s at normal
// tempo, up to 3.5 s at +5000 %. Beyond it a splice skips the part it no longer holds.
constexpr double kRingSeconds = 4.0;
constexpr std::int64_t kMaxRingSamples = std::int64_t{1} << 23;  // 32 MB of floats at most
// Reach of the search for the splice point when leaving a tempo-only path: SoundTouch's output
// strays from the nominal position by up to ±(tempo - 1) × half a sequence.
constexpr double kSearchBaseSeconds = 0.03;
constexpr double kSearchPerTempoSeconds = 0.04;
constexpr double kSearchMaxSeconds = 0.25;
// Frames pulled from the source per step: at least kPullFrames, more when the engine needs more
// input per step (SoundTouch's sequence at fast tempo), since its input buffer grows by what each
// call brings and small steps would make it copy its whole backlog again and again.
constexpr int kPullFrames = 1024;
constexpr int kMaxPullFrames = 65536;
// Engine output staged for the resampler (the click-free order).
constexpr int kStageFrames = 1024;
// Points compared when matching the old output against the raw history (every frame at 44.1 or
// 48 kHz, every 2nd/4th at 96/192 kHz): about 6 ms of sound, and 256 multiply-adds per candidate.
constexpr int kMatchPoints = 256;

}  // namespace audio::detail

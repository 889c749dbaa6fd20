// The chain of effects on the output stream: a reverb in three variants, echo, a three-band
// equaliser with preamp, a compressor (built-in effects of the audio layer), stereo width and
// centre cancel (stages of this program), then the output stage, always last: mono, balance and
// the master volume, each change gliding over 20 ms.
// UI thread, except the stages themselves, which run on the audio mixing thread.
#pragma once

#include "audio.h"

namespace effects {

// The DSP effects by index, as the settings, presets and the parameter table's group column
// number them.
enum DspEffect : int {
  kReverb = 0,
  kEcho = 1,
  kEq = 2,
  kCompressor = 3,
  kStereoWidth = 4,
  kCentreCancel = 5,
  kConvolution = 6,
  kSpatial = 7,
};
inline constexpr int kDspEffectCount = 8;

// Attaches to `output` every enabled effect not attached yet, in chain order, then the volume
// stage. A new stream replaces the one the chain was on (whose handles are forgotten).
void ApplyDspChain(audio::HSTREAM output);
// Removes everything attached to the stream and forgets it.
void RemoveDspChain();

// Stores the switch of effect `index` (above 7: ignored). With a stream, switching on attaches
// what is missing and switching off removes the effect (the EQ's four parts together).
void SetDspEffectEnabled(int index, bool on);
// 0 off, 1 Freeverb, 2 DX8 Reverb, 3 I3DL2 Reverb (above 3: ignored). The attached reverb goes;
// the chosen one is attached when a stream plays.
void SetReverbAlgorithm(int algorithm);
// Index 0: a reverb is chosen; 1..7: the switch; else false.
bool IsDspEffectEnabled(int index);
// The keys Ctrl+5 .. Ctrl+0: index 0 moves to the next reverb and says which ("Reverb: Off",
// "Reverb: Freeverb", ...); 1..7 switch the effect and say "<name> enabled" or "disabled".
void ToggleDspEffect(int index);

// After parameter `id` (4..38) was stored: the attached effect it feeds takes the new value
// (for ids 4..13 only the selected reverb's); the stages read theirs on their next block.
void UpdateDspParam(int id);

// The master volume (0..4) and mute, as the volume stage applies them: gain volume², 0 muted.
// With `legacy` the gain is set as the output stream's volume attribute instead (the mono
// switch and the balance still act in the stage).
void SetVolumeStage(float volume, bool muted, bool legacy);
// The mono switch ([DSPEffects] Mono): both channels of a stereo stream summed in the output
// stage. Toggled by Ctrl+Shift+M, which says "Mono on" or "Mono off".
void SetMono(bool on);
void ToggleMono();

// Loudness levelling's true-peak limiter (ceiling -1 dBTP), last in the output stage, so a file
// raised to the reference level never clips: switched on or off, it crossfades in 20 ms.
void SetLevellingLimiter(bool on);

// Whether the DSP effect of `group` (an index above) acts on the sound in this version: its
// parameters join the effect cycle only then, as a change that reaches nothing must not be
// offered. Convolution and 3D audio come later.
bool DspEffectApplied(int group);
// Tests: treats every DSP effect as applied (the cycle's selection rules), or only the built ones.
void SetDspEffectsAppliedForTesting(bool applied);

}  // namespace effects

// The table of the 39 adjustable effect parameters: ids 0-3 are the stream effects (volume,
// pitch, tempo, rate), ids 4-38 belong to the DSP effects (38, the balance, was added last) and
// are stored in [DSPParams].
// Data only: no audio, no settings, no state.
#pragma once

#include <array>

namespace effects {

inline constexpr int kEffectParamCount = 39;
inline constexpr int kFirstDspParam = 4;  // ids below are the stream effects

// The ids of the stream effects.
inline constexpr int kVolume = 0;  // a factor, 0..4
inline constexpr int kPitch = 1;   // semitones
inline constexpr int kTempo = 2;   // percent
inline constexpr int kRate = 3;    // a factor of the source's rate
// Percent, -100 (left only) .. 100 (right only); part of the stereo image with the stereo width
// (group 4): in the cycle and applied while that is switched on.
inline constexpr int kBalance = 38;

// One row of the table. `group` is -1 for a stream effect, else the owning DSP effect 0-7
// (0 reverb, 1 echo, 2 EQ, 3 compressor, 4 stereo width, 5 centre cancel, 6 convolution,
// 7 3D audio). `settings_key` is the key in [DSPParams] for ids 4-38; for ids 0-3 the key of
// [Playback] (effect_settings.cpp). `unit` is appended to the spoken value without a space
// unless it begins with one.
struct EffectParamInfo {
  int id;
  const char* name;
  const char* unit;
  float min;
  float max;
  float step;
  float default_value;
  int group;
  const char* settings_key;
};

// The table, in id order (index == id).
extern const std::array<EffectParamInfo, kEffectParamCount> kEffectParams;

// The row of `id`, or nullptr for an id outside the table.
const EffectParamInfo* FindEffectParam(int id);

// `value` limited to the table's range of `id`: the minimum when below it, else at most the
// maximum. A NaN gives the default. The volume row's maximum here is the table's 4.0; the
// caller applies the lower bound of 1.0 when amplification is off. Unknown ids give `value`.
float ClampEffectParam(int id, float value);

}  // namespace effects

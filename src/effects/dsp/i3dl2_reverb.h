// The environmental reverb: a room described by the twelve values of the I3DL2 guideline
// (levels in millibels, times in seconds), heard as the dry sound, then early reflections,
// then the late reverberation.
//
// Design: the input (the mono sum of the first two channels) first loses treble by room_hf at
// hf_reference through a one-pole lowpass, then enters a delay line. Early reflections are a
// fixed, irregular pattern of eight taps per side over 30 ms starting reflections_delay after
// the input, with different times left and right for width, at level room + reflections. The
// late part reads the same line at reflections_delay + reverb_delay and feeds the shared
// feedback delay network (fdn_tank.h), at level room + reverb: its absorption filters give
// decay_time at low and mid frequencies and decay_time x decay_hf_ratio at hf_reference;
// density scales its line lengths (fewer, sparser modes when low) and diffusion the input
// allpasses (sparser echoes when low). Levels and decays glide, delay and length changes
// crossfade, each over 20 ms. room_rolloff_factor is kept but has nothing to act on: there is
// no distance between source and listener here.
//
// Channels: the first two are fed to and take the reverb (mono takes the left side); any
// further channels pass unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp_util.h"
#include "fdn_tank.h"
#include "queued_crossfade.h"

namespace effects::dsp {

class I3dl2Reverb {
 public:
  static constexpr int kTaps = 8;

  struct Params {
    float room = -1000.0f;            // mB -10000..0, the level of everything wet
    float room_hf = -100.0f;          // mB -10000..0, the wet's loss at hf_reference
    float room_rolloff_factor = 0.0f; // 0..10, kept only
    float decay_time = 1.49f;         // s 0.1..20
    float decay_hf_ratio = 0.83f;     // 0.1..2
    float reflections = -2602.0f;     // mB -10000..1000
    float reflections_delay = 0.007f; // s 0..0.3
    float reverb = 200.0f;            // mB -10000..2000
    float reverb_delay = 0.011f;      // s 0..0.1, after the first reflection
    float diffusion = 100.0f;         // % 0..100
    float density = 100.0f;           // % 0..100
    float hf_reference = 5000.0f;     // Hz 20..20000
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  static constexpr int kChunk = 256;

  void Apply(bool glide);
  void Reflect(int delay, float& left, float& right) const;

  int rate_ = 0;
  int channels_ = 0;
  Params params_;
  FdnTank tank_;

  std::vector<float> line_;  // the filtered mono input
  std::uint32_t line_mask_ = 0;
  std::uint32_t pos_ = 0;
  std::array<int, kTaps> left_taps_{}, right_taps_{};
  std::array<float, kTaps> left_gains_{}, right_gains_{};

  // Delays in frames: {reflections, late}.
  QueuedCrossfade<std::array<int, 2>> delays_;

  Ramp reflections_gain_, reverb_gain_, hf_pole_;
  float hf_state_ = 0.0f;

  std::array<float, kChunk> late_in_{}, early_left_{}, early_right_{}, left_{}, right_{};
};

}  // namespace effects::dsp

// The classic room reverb: the public-domain Schroeder-Moorer design everyone knows by ear.
//
// Design: per side, eight combs in parallel, each with a one-pole lowpass in its feedback (the
// damping), then four allpasses in series; the right side's lines are 23 samples (at 44.1 kHz)
// longer so the two tails are decorrelated. Line lengths are the design's own, scaled from
// 44.1 kHz to the rate, and the damping pole is converted so it keeps its corner frequency;
// thus the sound is the same at every rate. Width mixes the two tails into each other. Freeze
// sets the feedback to exactly 1 and mutes the input, so the tail holds for as long as it is
// on. Room size, damping, freeze and the levels glide over 20 ms. This design is kept as the
// simple, bright, recognisable choice; the other two reverbs are the smooth ones.
//
// Channels: the first two are fed (summed) and take the two tails; mono has one set of lines
// and takes its tail; any further channels pass unchanged.
#pragma once

#include <array>
#include <vector>

#include "dsp_util.h"

namespace effects::dsp {

class Freeverb {
 public:
  struct Params {
    float dry = 1.0f;        // 0..1, linear
    float wet = 1.0f;        // 0..3, linear
    float room_size = 0.5f;  // 0..1
    float damp = 0.5f;       // 0..1
    float width = 1.0f;      // 0..1
    int mode = 0;            // 0 normal, 1 freeze
  };

  static constexpr int kCombs = 8;
  static constexpr int kAllpasses = 4;

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  struct Line {
    float* data = nullptr;
    int length = 0;
    int index = 0;
    float store = 0.0f;  // the comb's damping state
  };
  struct Tank {
    std::array<Line, kCombs> combs;
    std::array<Line, kAllpasses> allpasses;
  };

  void Apply(bool glide);
  static float Run(Tank& tank, float input, float feedback, float damp);

  int rate_ = 0;
  int channels_ = 0;
  Params params_;
  std::vector<float> memory_;
  std::array<Tank, 2> tanks_;
  Ramp feedback_, damp_, input_gain_, dry_, wet_same_, wet_cross_;
};

}  // namespace effects::dsp

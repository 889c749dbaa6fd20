// A look-ahead true-peak limiter for loudness levelling. The peak it watches is the true peak:
// every frame's samples and the three points a 4x polyphase interpolator (Kaiser-windowed sinc,
// 48 taps a phase) finds between each pair of them, so the peaks a converter makes between
// samples count too. The long interpolator reads within 0.01 dB up to 0.46 x rate; a shorter
// one under-reads the top octave by decibels and lets noisy material over the ceiling.
// The wanted gain (ceiling / peak, at most 1) is held at its minimum over the look-ahead window
// (2 ms) plus a few guard frames, recovers along an exponential release, and is smoothed by two
// moving averages of 1 ms each: the gain falls along a smooth S-curve (no hard corner to
// distort) and is fully down a few frames before the peak arrives. The sound is delayed by
// LatencyFrames (about 2.7 ms at 44.1 kHz) and all channels share one gain. Where no gain is needed
// the samples pass untouched, only delayed. Ceiling changes glide over 20 ms.
// Rates 8000..192000 Hz, 1..8 channels: Prepare with any other format leaves it passing sound
// through unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp_util.h"

namespace effects::dsp {

class TruePeakLimiter {
 public:
  struct Params {
    float ceiling_db = -1.0f;   // dBTP, -20..0
    float release_ms = 100.0f;  // 10..1000
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();
  // Frames the output lags the input; 0 before Prepare.
  int LatencyFrames() const;

  static constexpr int kHalfTaps = 24;  // interpolator taps each side of a point
  static constexpr float kLookaheadMs = 2.0f;
  // Frames either side of a peak over which the gain is already (still) fully down, so the
  // samples the interpolation of that peak leans on most are all scaled alike: without it a
  // fast gain change shifts an output's inter-sample peak by up to 0.1 dB.
  static constexpr int kGuardFrames = 8;

 private:
  float IntervalPeak(const float* window) const;
  float NextGain(float wanted);

  Params params_;
  int rate_ = 0;
  int channels_ = 0;
  bool primed_ = false;  // false until the first block after Prepare or Reset: changes jump
  Ramp ceiling_{1.0f};
  double release_coef_ = 0.0;

  // Interpolator: lane p (0..2) of row j weighs sample j of the 2 x kHalfTaps around a point
  // (p + 1) / 4 after the middle one; the fourth lane is zero so a row is one vector.
  alignas(16) float taps_[2 * kHalfTaps][4] = {};
  std::vector<float> history_;  // per channel, 2 x window, each sample written twice (contiguous)
  int hist_pos_ = 0;
  float last_interval_ = 0.0f;  // true peak between the previous frame and the one before it

  int lookahead_ = 0;  // L: frames the gain takes to fall (the two averages together)
  int hold_ = 0;       // frames of the running minimum: L plus a guard either side
  int box_ = 0;        // length of each of the two moving averages (L / 2)

  // Running minimum over the hold window (monotonic queue of frame number and gain).
  std::vector<std::int64_t> min_frame_;
  std::vector<float> min_gain_;
  int min_head_ = 0, min_count_ = 0;
  std::int64_t frame_ = 0;

  // After the release; double, as a float one-pole near 1 stalls a fraction of a dB short.
  double held_ = 1.0;
  std::vector<float> box1_, box2_;
  double sum1_ = 0, sum2_ = 0;
  int box_pos_ = 0;
  int since_reduced_ = 0;  // frames since the held gain was last below 1

  std::vector<float> delay_;  // interleaved sound waiting for its gain
  int delay_frames_ = 0;
  int delay_pos_ = 0;
};

}  // namespace effects::dsp

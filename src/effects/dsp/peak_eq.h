// One peaking EQ band: the audio-EQ cookbook's peaking biquad (boost or cut around a centre,
// unity far from it, exact gain at the centre) in transposed direct form II with double-precision
// state, so narrow low bands stay quiet and exact. A parameter change glides: the five
// coefficients move linearly, sample by sample, over 20 ms. Linear interpolation keeps the
// poles stable on the way (the set of stable denominators is convex) and sweeping the gain or the
// centre makes no zipper noise. Every channel is filtered the same way, each with its own state.
// Rates 8000..192000 Hz, 1..8 channels: Prepare with any other format leaves it passing sound
// through unchanged.
#pragma once

#include "dsp_util.h"

namespace effects::dsp {

class PeakEq {
 public:
  struct Params {
    float center = 1000.0f;  // Hz, 20..0.45 x rate
    float bandwidth = 1.0f;  // octaves, 0.1..10; used when q is 0
    float q = 0.0f;          // 0 = use bandwidth, else 0.1..50
    float gain = 0.0f;       // dB, -24..24
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  struct Coefs {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  Params Clamp(const Params& p) const;
  Coefs Design() const;

  Params asked_;  // as given: the centre's top depends on the rate of the next Prepare
  Params params_;
  int rate_ = 0;
  int channels_ = 0;
  bool primed_ = false;  // false until the first block after Prepare or Reset: changes jump
  Coefs now_, target_, step_;
  int glide_left_ = 0;
  double s1_[8] = {}, s2_[8] = {};  // filter state per channel
};

}  // namespace effects::dsp

// A feed-forward compressor with the channels linked: one gain for all, driven by the loudest
// channel, so the stereo image never shifts. The level is the instantaneous peak (largest
// |sample| of the frame) in dB; the hard-knee static curve turns it into the wanted gain
// reduction, and that reduction is smoothed in the dB domain by a branching one-pole detector:
// the attack time constant while the reduction grows, the release one while it shrinks. This
// log-domain smoothing of a peak level keeps a steady signal on the static curve whatever the
// times, follows music's transients without overshoot, and its release is an even fall in dB
// rather than the pumping of a detector in the linear domain. Threshold, ratio and make-up gain
// glide over 20 ms so turning them never clicks.
// Rates 8000..192000 Hz, 1..8 channels: Prepare with any other format leaves it passing sound
// through unchanged.
#pragma once

#include "dsp_util.h"

namespace effects::dsp {

class Compressor {
 public:
  struct Params {
    float gain = 0.0f;         // make-up gain, dB, -60..60
    float threshold = -20.0f;  // dB, -60..0
    float ratio = 4.0f;        // 1..100
    float attack = 10.0f;      // ms, 0.01..500
    float release = 200.0f;    // ms, 0.01..5000
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  void UpdateTimes();

  Params params_;
  int rate_ = 0;
  int channels_ = 0;
  bool primed_ = false;  // false until the first block after Prepare or Reset: changes jump
  Ramp threshold_{-20.0f};
  Ramp slope_{0.75f};  // 1 - 1/ratio: the share of the excess that is taken away
  Ramp makeup_{0.0f};
  // Double: a float one-pole with a time constant of seconds at 192 kHz stalls up to half a dB
  // short of its target.
  double attack_coef_ = 0.0, release_coef_ = 0.0;
  double reduction_db_ = 0.0;  // the smoothed gain reduction, >= 0
};

}  // namespace effects::dsp

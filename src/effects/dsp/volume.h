// A linear gain stage. Changes glide over 20 ms so a turned knob never clicks; at unity gain
// with no glide running the samples are left untouched (bit-identical), so a volume at 1 costs
// nothing and colours nothing. Every channel gets the same gain.
// Rates 8000..192000 Hz, 1..8 channels: Prepare with any other format leaves it passing sound
// through unchanged.
#pragma once

#include "dsp_util.h"

namespace effects::dsp {

class Volume {
 public:
  struct Params {
    float gain = 1.0f;  // linear, 0..16
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  Params params_;
  int rate_ = 0;
  int channels_ = 0;
  bool primed_ = false;  // false until the first block after Prepare or Reset: changes jump
  Ramp gain_{1.0f};
};

}  // namespace effects::dsp

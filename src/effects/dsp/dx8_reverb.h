// The music reverb: a smooth, dense hall tail with four controls (input level, reverb level,
// reverb time and the treble's share of it).
//
// Design: the shared feedback delay network (fdn_tank.h) at full modal density and diffusion,
// fed with the mono sum of the first two channels. Its absorption filters make the low and mid
// RT60 equal to the reverb time and the RT60 at 5 kHz equal to reverb time x HF ratio, which is
// how real halls lose their treble. Left and right of the tail are decorrelated, so a mono source
// opens up into a wide tail. The dry signal always passes at 0 dB; the reverb level sets only the
// tail. Every change glides over 20 ms.
//
// Channels: the first two are fed to and take the tail (mono takes the left tail); any further
// channels pass unchanged.
#pragma once

#include <array>

#include "dsp_util.h"
#include "fdn_tank.h"

namespace effects::dsp {

class Dx8Reverb {
 public:
  struct Params {
    float in_gain_db = 0.0f;        // -96..0, the level fed to the reverb (-96 = nothing)
    float reverb_mix_db = -10.0f;   // -96..0, the tail's level against the dry (-96 = no tail)
    float reverb_time_ms = 1000.0f; // 0.001..3000, RT60 at low and mid frequencies
    float hf_rt_ratio = 0.5f;       // 0.001..0.999, RT60 at 5 kHz as a share of reverb_time_ms
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

 private:
  static constexpr int kChunk = 256;

  void Apply(bool glide);

  int rate_ = 0;
  int channels_ = 0;
  Params params_;
  FdnTank tank_;
  Ramp in_gain_, mix_;
  std::array<float, kChunk> in_{}, left_{}, right_{};
};

}  // namespace effects::dsp

// A feed-forward compressor with the channels linked: one gain for all, driven by the loudest
// channel, so the stereo image never shifts. The level is the peak (largest |sample|) held over
// the last 25 ms, in dB: longer than half a period of the lowest tone we hear, so a steady tone is
// a steady level. The gain then has no ripple that follows the waveform (which distorts bass
// with short release times), a steady signal lands exactly on the static curve whatever the
// times, and a transient is still caught at once. The hard-knee static curve turns the level
// into the wanted gain reduction, smoothed in the dB domain by a branching one-pole: the attack
// time constant while the reduction grows, the release one while it shrinks (after the hold),
// an even fall in dB rather than the pumping of a detector in the linear domain. Threshold,
// ratio and make-up gain glide over 20 ms so turning them never clicks.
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

  static constexpr float kHoldMs = 25.0f;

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

  // The held peak: the largest |sample| of each of the last kHoldParts parts of the hold time,
  // and of the part being filled. Holds between 25 ms and 25 ms + one part.
  static constexpr int kHoldParts = 8;
  float part_peak_[kHoldParts] = {};
  float parts_max_ = 0.0f;  // of the completed parts
  float filling_ = 0.0f;    // of the part being filled
  int part_len_ = 1, part_fill_ = 0, part_pos_ = 0;
};

}  // namespace effects::dsp

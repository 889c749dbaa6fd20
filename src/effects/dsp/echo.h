// Echo: a feedback delay line per channel. Repeats are exact copies at a whole number of
// frames (no interpolation, so no dulling of repeat after repeat); each comes back scaled by the
// feedback. With `stereo` the feedback of the left and right channels (0 and 1) crosses, so
// repeats bounce from side to side; further channels (and a mono stream) echo on their own.
// A delay change while playing crossfades from the old read position to the new one over 20 ms
// instead of sliding the tap (which would bend the pitch) or jumping it (which would click);
// changes arriving during a crossfade wait for it and then fade to the latest value. The levels,
// the feedback and the stereo crossing glide over 20 ms.
// Rates 8000..192000 Hz, 1..8 channels: Prepare with any other format leaves it passing sound
// through unchanged.
#pragma once

#include <vector>

#include "dsp_util.h"

namespace effects::dsp {

class Echo {
 public:
  struct Params {
    float dry = 1.0f;       // linear gain of the direct sound, 0..2
    float wet = 0.5f;       // linear gain of the repeats, 0..2
    float feedback = 0.5f;  // 0..0.99
    float delay = 0.3f;     // seconds, 0.001..6
    bool stereo = false;    // ping-pong between left and right
  };

  void Prepare(int rate, int channels);
  void SetParams(const Params& p);
  Params params() const { return params_; }
  void Process(float* interleaved, int frames);
  void Reset();

  static constexpr float kMaxDelaySeconds = 6.0f;

 private:
  int DelayFrames(float seconds) const;
  void StartFade(int to);

  Params params_;
  int rate_ = 0;
  int channels_ = 0;
  bool primed_ = false;      // false until the first block after Prepare or Reset: changes jump
  std::vector<float> line_;  // interleaved, size_ frames
  int size_ = 0;             // frames in the line: the longest delay + 1
  int write_ = 0;            // frame written next
  int delay_ = 1;            // current read distance in frames
  int fade_to_ = 1;          // read distance being faded to
  int fade_len_ = 1;
  int fade_left_ = 0;  // frames left of a delay crossfade; 0 when none runs
  int pending_ = 1;    // the latest delay asked for
  Ramp dry_{1.0f}, wet_{0.5f}, feedback_{0.5f}, cross_{0.0f};
};

}  // namespace effects::dsp

// A streaming band-limited resampler for interleaved float frames: the pitch change of the
// speech stream (Sonic stretches the time, this plays the result faster or slower). Windowed
// sinc (Blackman, 8 zero crossings each side), its cut-off lowered below the output's Nyquist
// frequency when the pitch goes up, so nothing folds back.
#pragma once

#include <cstdint>
#include <vector>

namespace speedy {

class Resampler {
 public:
  explicit Resampler(int channels);
  // Input frames per output frame: 2 plays an octave higher in half the time. Builds the
  // kernel table (allocates); takes effect from the next output frame.
  void SetRatio(double ratio);
  double Ratio() const { return ratio_; }
  void Push(const float* samples, int frames);
  // Up to `max_frames` output frames into `out`; fewer when the input does not reach far enough
  // yet.
  int Pull(float* out, int max_frames);
  // End of input: frames past the end count as silence, so Pull delivers the whole tail. A
  // later Push continues the same signal.
  void Finish() { finishing_ = true; }
  // Everything pushed has been delivered.
  bool Idle() const;
  void Reset();

 private:
  float Tap(double distance) const;

  const int channels_;
  double ratio_ = 1.0;
  double support_ = 8.0;          // kernel half-width in input frames
  std::vector<float> kernel_;     // the kernel from 0 to support_, kTableSteps per frame
  std::vector<float> input_;      // interleaved, frame numbers from first_ on
  int64_t first_ = 0;
  double position_ = 0;           // input frame number of the next output frame
  bool finishing_ = false;
  std::vector<double> sum_;       // per channel, reused
};

}  // namespace speedy

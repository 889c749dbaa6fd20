// Centre cancel: takes away what sits in the middle of a stereo image (most often the voice) or
// narrows the image towards mono.
//
// A negative amount narrows in the time domain: each side moves towards the mid by the amount
// (-1 is mono). A positive amount removes the centre in the frequency domain: frames of 4096
// samples, hop 1024, Hann window; in every bin the mid is attenuated by how strongly it dominates
// the side and how close the two channels are in phase, then the frames are overlap-added. That
// path delays the sound by about 4096 samples, and its first output is silence.
#pragma once

#include <atomic>
#include <complex>
#include <vector>

namespace effects::dsp {

class CentreCancel {
 public:
  static constexpr int kFrame = 4096;
  static constexpr int kHop = kFrame / 4;

  CentreCancel();
  ~CentreCancel();
  CentreCancel(const CentreCancel&) = delete;
  CentreCancel& operator=(const CentreCancel&) = delete;

  // -1..1; read once per Process call, so it may be set from another thread.
  void SetAmount(float amount) { amount_.store(amount, std::memory_order_relaxed); }
  float amount() const { return amount_.load(std::memory_order_relaxed); }

  // Interleaved stereo frames, in place. No allocation.
  void Process(float* stereo, int frames);
  void Reset();

 private:
  void SpectralStep(float amount);

  std::atomic<float> amount_{0.0f};
  std::vector<float> window_;
  std::vector<float> in_left_, in_right_;      // kFrame samples
  int filled_ = 0;
  std::vector<float> out_left_, out_right_;    // 2 * kFrame, overlap-added
  int read_ = 0;
  int ready_ = 0;
  std::vector<std::complex<float>> time_l_, time_r_, freq_l_, freq_r_;
  void* forward_ = nullptr;  // the transforms' plans
  void* inverse_ = nullptr;
};

// Stereo width: the side signal scaled by `width` (0 mono, 1 unchanged, 2 doubles it), in place
// on interleaved stereo frames; 1 leaves them bit-identical.
void ApplyStereoWidth(float* stereo, int frames, float width);

}  // namespace effects::dsp

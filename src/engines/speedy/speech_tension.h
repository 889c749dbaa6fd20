// How much the speech changes around each 10 ms hop: the measure the nonlinear speed-up turns
// into a local speed. Per hop it gives the loudness against the recent speech level and the
// "change": the spectral flux between neighbouring short spectra (KISS FFT) together with the
// rise in energy, so consonant onsets and transitions score high, steady vowels and pauses low.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace speedy {

struct HopMeasure {
  float loudness;  // 0 (40 dB or more below the recent speech level) .. 1 (within 10 dB)
  float change;    // 0 (steady or silent) .. 1 (onset, fast transition)
};

class SpeechTension {
 public:
  // `hop` frames per hop; the analysis window is the power of two nearest 23 ms, centred on the
  // hop.
  SpeechTension(int sample_rate, int hop);
  ~SpeechTension();
  SpeechTension(const SpeechTension&) = delete;
  SpeechTension& operator=(const SpeechTension&) = delete;

  void Reset();
  // Take `frames` interleaved frames (mixed to mono) and append the measure of every hop whose
  // window is now complete to `out`.
  void Push(const float* samples, int frames, int channels, std::vector<HopMeasure>& out);
  // End of input: measure the hops left, the window padded with silence.
  void Finish(std::vector<HopMeasure>& out);
  int64_t HopsMeasured() const { return hops_measured_; }
  int WindowFrames() const { return window_; }

 private:
  void MeasureReadyHops(std::vector<HopMeasure>& out);
  HopMeasure MeasureHop(const float* window_start);

  const int sample_rate_;
  const int hop_;
  const int window_;
  const int first_bin_;  // the band that carries speech: 100 Hz ..
  const int end_bin_;    // .. 7 kHz (or Nyquist)
  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::vector<float> shape_;       // Hann window
  std::vector<float> mono_;        // samples from mono_first_ on
  int64_t mono_first_ = 0;         // sample number of mono_[0] (negative: silence before input)
  int64_t samples_pushed_ = 0;
  int64_t hops_measured_ = 0;
  std::vector<float> frame_;       // windowed samples handed to the FFT
  std::vector<float> bands_;       // compressed magnitudes of this hop ..
  std::vector<float> last_bands_;  // .. and of the hop before
  float level_db_ = -60.0f;        // recent speech level: peaks, falling 3 dB a second
  float energy_db_[2] = {-100.0f, -100.0f};  // energy of the two hops before
};

}  // namespace speedy

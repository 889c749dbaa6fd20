// Test signals and measures for the effects' sound processing: impulses and sines, levels, the
// decay time of an impulse response, and the largest jump from one sample to the next.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace dsptest {

// Interleaved frames of silence with 1.0 on every channel of the first frame.
inline std::vector<float> Impulse(int frames, int channels) {
  std::vector<float> s(static_cast<std::size_t>(frames) * channels, 0.0f);
  for (int c = 0; c < channels; ++c) s[c] = 1.0f;
  return s;
}

// Interleaved frames of a sine, the same on every channel.
inline std::vector<float> Sine(double freq, int rate, int frames, int channels, float amplitude) {
  std::vector<float> s(static_cast<std::size_t>(frames) * channels);
  for (int n = 0; n < frames; ++n) {
    const float v = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * n / rate));
    for (int c = 0; c < channels; ++c) s[static_cast<std::size_t>(n) * channels + c] = v;
  }
  return s;
}

// One channel of interleaved samples, frames [first, last).
inline std::vector<float> Channel(const std::vector<float>& s, int channels, int channel,
                                  std::size_t first = 0, std::size_t last = SIZE_MAX) {
  std::vector<float> out;
  last = std::min(last, s.size() / channels);
  for (std::size_t n = first; n < last; ++n) out.push_back(s[n * channels + channel]);
  return out;
}

inline double RmsDb(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return 10 * std::log10(sum / std::max<std::size_t>(x.size(), 1) + 1e-30);
}

// The reverberation time of a mono impulse response: Schroeder's backward-integrated energy
// decay, the straight line through its -5 dB and -35 dB points, extended to -60 dB (T30).
// Negative when the response does not decay 35 dB.
inline double Rt60(const std::vector<float>& ir, int rate) {
  std::vector<double> energy(ir.size() + 1, 0.0);
  for (std::size_t i = ir.size(); i-- > 0;) energy[i] = energy[i + 1] + double(ir[i]) * ir[i];
  if (energy[0] <= 0) return -1;
  auto at = [&](double db) -> double {
    for (std::size_t i = 0; i < ir.size(); ++i) {
      if (10 * std::log10(energy[i] / energy[0] + 1e-300) <= db) return double(i) / rate;
    }
    return -1;
  };
  const double t5 = at(-5), t35 = at(-35);
  if (t5 < 0 || t35 < 0) return -1;
  return (t35 - t5) * 2;
}

// The largest |x[n] - x[n-1]| of a mono signal.
inline double LargestStep(const std::vector<float>& x) {
  double worst = 0;
  for (std::size_t n = 1; n < x.size(); ++n) worst = std::max(worst, double(std::fabs(x[n] - x[n - 1])));
  return worst;
}

}  // namespace dsptest

// The true-peak limiter: music-like material boosted 12 dB comes out with its 4x-oversampled
// peak under the ceiling, quiet material comes out bit-identical after the reported latency
// (also once a loud passage has been released), a ceiling jump does not click, and extreme input
// stays finite and under the ceiling.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "signal_measures.h"
#include "true_peak_limiter.h"

namespace {

using effects::dsp::TruePeakLimiter;

// The true peak in dB of one channel: the samples and three points between each pair, found by a
// long (64-tap a phase) Kaiser-windowed sinc, far more exact than the limiter's own estimate.
double TruePeakDb(const std::vector<float>& x) {
  constexpr int m = 32;
  auto i0 = [](double v) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
      term *= (v / (2 * k)) * (v / (2 * k));
      sum += term;
    }
    return sum;
  };
  double taps[3][2 * m];
  for (int p = 1; p <= 3; ++p) {
    double sum = 0;
    for (int j = -m + 1; j <= m; ++j) {
      const double t = p / 4.0 - j, r = t / m;
      taps[p - 1][j + m - 1] =
          std::sin(M_PI * t) / (M_PI * t) * i0(9 * std::sqrt(1 - r * r)) / i0(9);
      sum += taps[p - 1][j + m - 1];
    }
    for (double& t : taps[p - 1]) t /= sum;
  }
  double peak = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    peak = std::max(peak, double(std::fabs(x[n])));
    if (n + 1 < m || n + m >= x.size()) continue;
    for (int p = 0; p < 3; ++p) {
      double v = 0;
      for (int j = 0; j < 2 * m; ++j) v += taps[p][j] * x[n - m + 1 + j];
      peak = std::max(peak, std::fabs(v));
    }
  }
  return 20 * std::log10(peak + 1e-30);
}

// Music-like test material at full scale: noise bursts with sudden onsets, sines near Nyquist,
// a quarter-rate sine whose samples miss its crests by 3 dB, and the same again on the other
// channel, shifted.
std::vector<float> Material(int rate, int channels, int frames, float gain) {
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> mono(frames);
  for (int n = 0; n < frames; ++n) {
    const int part = (n * 8 / frames);
    float v = 0;
    switch (part % 4) {
      case 0:
        v = (n % (rate / 10) < rate / 40) ? noise(rng) : 0.01f * noise(rng);
        break;
      case 1:
        v = 0.7f * std::sin(2 * M_PI * 0.45 * n) + 0.3f * std::sin(2 * M_PI * 0.43 * n);
        break;
      case 2:
        v = std::sin(2 * M_PI * 0.25 * n + M_PI / 4);
        break;
      default:
        v = 0.5f * noise(rng) + 0.5f * std::sin(2 * M_PI * 0.45 * n);
        break;
    }
    mono[n] = std::clamp(v, -1.0f, 1.0f) * gain;
  }
  std::vector<float> s(static_cast<std::size_t>(frames) * channels);
  for (int n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c)
      s[static_cast<std::size_t>(n) * channels + c] = mono[(n + 37 * c) % frames];
  }
  return s;
}

TEST(TruePeakLimiter, BoostedMaterialStaysUnderTheCeiling) {
  struct Case {
    int rate, channels;
    float ceiling, release;
  };
  for (const Case& k : {Case{44100, 2, -1, 100}, Case{48000, 1, -1, 10}, Case{44100, 2, -6, 1000},
                        Case{96000, 2, 0, 50}, Case{8000, 1, -20, 100}}) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz " << k.channels << " ch, ceiling "
                                    << k.ceiling << ", release " << k.release);
    TruePeakLimiter lim;
    lim.Prepare(k.rate, k.channels);
    lim.SetParams({k.ceiling, k.release});
    const int frames = 2 * k.rate;
    auto s = Material(k.rate, k.channels, frames, 4.0f);  // +12 dB
    for (int n = 0; n < frames; n += 1024) {
      lim.Process(s.data() + static_cast<std::size_t>(n) * k.channels, std::min(1024, frames - n));
    }
    for (int c = 0; c < k.channels; ++c) {
      EXPECT_LE(TruePeakDb(dsptest::Channel(s, k.channels, c)), k.ceiling + 0.1);
    }
  }
}

TEST(TruePeakLimiter, QuietSoundPassesBitIdenticalAfterTheLatency) {
  for (int channels : {1, 2}) {
    const int rate = 44100;
    TruePeakLimiter lim;
    lim.Prepare(rate, channels);
    lim.SetParams({-1.0f, 50.0f});
    const int lat = lim.LatencyFrames();
    EXPECT_GT(lat, 0);
    EXPECT_LT(lat, rate / 100);
    // Quiet (-7 dB below the ceiling), then loud, then quiet again.
    const auto quiet = Material(rate, channels, rate, 0.4f);
    auto s = quiet;
    auto loud = Material(rate, channels, rate / 2, 3.0f);
    s.insert(s.end(), loud.begin(), loud.end());
    s.insert(s.end(), quiet.begin(), quiet.end());
    const auto in = s;
    lim.Process(s.data(), static_cast<int>(s.size() / channels));
    const std::size_t ch = channels;
    for (std::size_t i = 0; i + lat * ch < quiet.size(); ++i)
      ASSERT_EQ(s[i + lat * ch], in[i]) << i;
    for (std::size_t i = 0; i < lat * ch; ++i) ASSERT_EQ(s[i], 0.0f);
    // 0.7 s (14 release times) after the loud part the gain is back at exactly 1.
    const std::size_t back = quiet.size() + loud.size() + rate * 7 / 10 * ch;
    for (std::size_t i = back; i + lat * ch < s.size(); ++i) ASSERT_EQ(s[i + lat * ch], in[i]) << i;
  }
}

TEST(TruePeakLimiter, CeilingJumpDoesNotClick) {
  const int rate = 44100;
  TruePeakLimiter lim;
  lim.Prepare(rate, 2);
  lim.SetParams({0.0f, 100.0f});
  auto s = dsptest::Sine(440, rate, 2 * rate, 2, 0.7f);
  const int at = rate + 25;
  lim.Process(s.data(), at);
  lim.SetParams({-20.0f, 100.0f});
  lim.Process(s.data() + at * 2, 2 * rate - at);
  const auto x = dsptest::Channel(s, 2, 0);
  const std::vector<float> before(x.begin() + rate / 2, x.begin() + rate);
  const std::vector<float> around(x.begin() + rate, x.begin() + rate + rate / 10);
  EXPECT_LE(dsptest::LargestStep(around), 1.1 * dsptest::LargestStep(before));
  const std::vector<float> after(x.begin() + rate * 3 / 2, x.end());
  EXPECT_NEAR(TruePeakDb(after), -20.0, 0.2);
}

TEST(TruePeakLimiter, ExtremesStayFiniteAndUnderTheCeiling) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-1e6f, 1e6f);
  for (int rate : {8000, 192000}) {
    TruePeakLimiter lim;
    lim.Prepare(rate, 8);
    lim.SetParams({-99.0f, 1e9f});
    EXPECT_FLOAT_EQ(lim.params().ceiling_db, -20.0f);
    EXPECT_FLOAT_EQ(lim.params().release_ms, 1000.0f);
    std::vector<float> s(static_cast<std::size_t>(rate / 2) * 8);
    for (float& x : s) x = noise(rng);
    lim.Process(s.data(), rate / 2);
    for (float x : s) ASSERT_TRUE(std::isfinite(x));
    for (int c = 0; c < 8; ++c) EXPECT_LE(TruePeakDb(dsptest::Channel(s, 8, c)), -19.9);
  }
  TruePeakLimiter unprepared;
  EXPECT_EQ(unprepared.LatencyFrames(), 0);
  std::vector<float> s{2.0f, -2.0f};
  unprepared.Process(s.data(), 1);
  EXPECT_EQ(s[0], 2.0f);
}

}  // namespace

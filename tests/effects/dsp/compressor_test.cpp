// The compressor on steady sines lands on its hard-knee static curve (peak level in dB), one gain
// serves all channels, the attack and release set how fast it moves, threshold jumps glide, and
// extreme settings stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "compressor.h"
#include "signal_measures.h"

namespace {

using effects::dsp::Compressor;

double StaticCurve(const Compressor::Params& p, double in_db) {
  const double out = in_db > p.threshold ? p.threshold + (in_db - p.threshold) / p.ratio : in_db;
  return out + p.gain;
}

// The change of level in dB a steady sine of `peak_db` gets, after a second to settle.
double LevelChange(const Compressor::Params& p, double peak_db, double freq, int rate,
                   int channels) {
  Compressor comp;
  comp.Prepare(rate, channels);
  comp.SetParams(p);
  auto s =
      dsptest::Sine(freq, rate, 2 * rate, channels, static_cast<float>(std::pow(10, peak_db / 20)));
  const auto in = dsptest::Channel(s, channels, 0, rate);
  comp.Process(s.data(), 2 * rate);
  return dsptest::RmsDb(dsptest::Channel(s, channels, 0, rate)) - dsptest::RmsDb(in);
}

// Whatever the times: the held peak of a steady tone is steady.
TEST(Compressor, SteadySinesFollowTheStaticCurve) {
  for (const Compressor::Params& p :
       {Compressor::Params{0, -20, 4, 10, 200}, Compressor::Params{10, -40, 2, 0.01f, 0.01f},
        Compressor::Params{6, -10, 100, 100, 100}, Compressor::Params{-6, -60, 1, 1, 50},
        Compressor::Params{-30, -50, 20, 50, 150}}) {
    for (double above : {12.0, -10.0}) {
      for (double freq : {50.0, 1000.0}) {
        for (int channels : {1, 2}) {
          const double in_db = p.threshold + above;
          SCOPED_TRACE(testing::Message()
                       << "thr " << p.threshold << " ratio " << p.ratio << " gain " << p.gain
                       << " attack " << p.attack << " level " << in_db << " at " << freq
                       << " Hz, ch " << channels);
          const int rate = channels == 1 ? 44100 : 48000;
          EXPECT_NEAR(LevelChange(p, in_db, freq, rate, channels), StaticCurve(p, in_db) - in_db,
                      0.5);
        }
      }
    }
  }
}

TEST(Compressor, ChannelsShareOneGain) {
  const int rate = 44100;
  Compressor comp;
  comp.Prepare(rate, 2);
  comp.SetParams({0, -30, 10, 1, 100});
  auto s = dsptest::Sine(300, rate, rate, 2, 0.5f);
  for (int n = 0; n < rate; ++n) s[n * 2 + 1] *= 0.01f;  // the right channel far below threshold
  comp.Process(s.data(), rate);
  const double left = dsptest::RmsDb(dsptest::Channel(s, 2, 0, rate / 2));
  const double right = dsptest::RmsDb(dsptest::Channel(s, 2, 1, rate / 2));
  EXPECT_NEAR(left - right, 40.0, 0.01);
}

// After a level jump the reduction covers 1 - 1/e of its way in the attack time; after the level
// drops back and the hold has passed it gives back 1 - 1/e of it in the release time.
TEST(Compressor, AttackAndReleaseTimes) {
  const int rate = 48000;
  Compressor comp;
  comp.Prepare(rate, 1);
  comp.SetParams({0, -40, 1000, 20, 200});  // ratio clamps to 100: reduction = excess x 0.99
  EXPECT_FLOAT_EQ(comp.params().ratio, 100.0f);
  std::vector<float> s(rate, 0.001f);                     // -60 dB: below threshold
  for (int n = rate / 4; n < rate / 2; ++n) s[n] = 0.1f;  // -20 dB: 19.8 dB of reduction
  comp.Process(s.data(), rate);
  auto reduction_at = [&](int n) {
    return -20 * std::log10(std::fabs(s[n]) / (n >= rate / 4 && n < rate / 2 ? 0.1 : 0.001));
  };
  const double full = 20 * 0.99;
  EXPECT_NEAR(reduction_at(rate / 4 + rate * 20 / 1000), full * (1 - std::exp(-1.0)), 0.3);
  EXPECT_NEAR(reduction_at(rate / 2 - 1), full, 0.1);
  const int hold = static_cast<int>(rate * Compressor::kHoldMs / 1000);
  EXPECT_NEAR(reduction_at(rate / 2 + hold + rate * 200 / 1000), full * std::exp(-1.0), 0.3);
  EXPECT_NEAR(reduction_at(rate / 2 + hold - 10), full, 0.1);
}

TEST(Compressor, ParameterJumpsDoNotClick) {
  const int rate = 44100;
  struct Change {
    const char* name;
    Compressor::Params from, to;
  };
  for (const Change& k : {Change{"threshold", {0, -6, 8, 0.01f, 50}, {0, -40, 8, 0.01f, 50}},
                          Change{"ratio", {0, -30, 1, 0.01f, 50}, {0, -30, 50, 0.01f, 50}},
                          Change{"gain", {-20, -30, 4, 0.01f, 50}, {20, -30, 4, 0.01f, 50}}}) {
    SCOPED_TRACE(k.name);
    Compressor comp;
    comp.Prepare(rate, 2);
    comp.SetParams(k.from);
    auto s = dsptest::Sine(440, rate, 2 * rate, 2, 0.5f);
    const int at = rate + 25;  // near a crest of the sine, where a jump shows most
    comp.Process(s.data(), at);
    comp.SetParams(k.to);
    comp.Process(s.data() + at * 2, 2 * rate - at);
    const auto x = dsptest::Channel(s, 2, 1);
    const std::vector<float> before(x.begin() + rate / 2, x.begin() + rate);
    const std::vector<float> around(x.begin() + rate, x.begin() + rate + rate / 10);
    const std::vector<float> after(x.begin() + rate * 3 / 2, x.end());
    const double steady = std::max(dsptest::LargestStep(before), dsptest::LargestStep(after));
    EXPECT_LE(dsptest::LargestStep(around), 1.1 * steady);
  }
}

TEST(Compressor, ExtremesStayFinite) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1e6f, 1e6f);
  for (const Compressor::Params& p :
       {Compressor::Params{60, -60, 100, 0.01f, 0.01f}, Compressor::Params{99, 9, 0, 0, 1e9f},
        Compressor::Params{-60, 0, 1, 500, 5000}}) {
    Compressor comp;
    comp.Prepare(192000, 8);
    comp.SetParams(p);
    std::vector<float> s(static_cast<std::size_t>(19200) * 8);
    for (float& x : s) x = noise(rng);
    for (std::size_t i = 0; i < s.size() / 2; i += 8) s[i] = 0.0f;  // silence on a channel
    comp.Process(s.data(), 19200);
    for (float x : s) ASSERT_TRUE(std::isfinite(x));
  }
}

}  // namespace

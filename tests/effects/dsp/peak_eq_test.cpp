// The peaking band: a sine at the centre is raised or cut by the gain, sines far from it pass
// unchanged, at every rate; gain and centre sweeps glide without clicks; extreme bands stay
// finite and stable.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "peak_eq.h"
#include "signal_measures.h"

namespace {

using effects::dsp::PeakEq;

// Level change in dB of a sine of `freq` through a band, measured after the filter settled.
double GainAt(const PeakEq::Params& p, int rate, int channels, double freq) {
  PeakEq eq;
  eq.Prepare(rate, channels);
  eq.SetParams(p);
  const int frames = rate;  // one second; the first half lets the filter settle
  auto s = dsptest::Sine(freq, rate, frames, channels, 0.25f);
  const auto in = dsptest::Channel(s, channels, channels - 1, frames / 2);
  eq.Process(s.data(), frames);
  return dsptest::RmsDb(dsptest::Channel(s, channels, channels - 1, frames / 2)) -
         dsptest::RmsDb(in);
}

TEST(PeakEq, CentreGetsTheGainAndFarAwayIsUnchanged) {
  for (int rate : {8000, 44100, 96000}) {
    for (float centre : {60.0f, 1000.0f, 3000.0f, 15000.0f}) {
      if (centre > 0.45f * rate) continue;
      for (float gain : {-24.0f, -6.0f, 3.0f, 24.0f}) {
        for (float q : {0.0f, 4.0f}) {
          SCOPED_TRACE(testing::Message()
                       << rate << " Hz, centre " << centre << ", gain " << gain << ", q " << q);
          const PeakEq::Params p{centre, 1.0f, q, gain};
          const int channels = q > 0 ? 1 : 2;
          EXPECT_NEAR(GainAt(p, rate, channels, centre), gain, 0.5);
          // Five octaves from the centre a one-octave band has let go.
          if (centre / 32 >= 20) {
            EXPECT_NEAR(GainAt(p, rate, channels, centre / 32), 0.0, 0.5);
          }
          if (centre * 32 < 0.45 * rate) {
            EXPECT_NEAR(GainAt(p, rate, channels, centre * 32), 0.0, 0.5);
          }
        }
      }
    }
  }
}

TEST(PeakEq, BandwidthSetsTheHalfGainPoints) {
  // With a bandwidth of 2 octaves, one octave either side of the centre is half the gain in dB.
  const PeakEq::Params p{1000.0f, 2.0f, 0.0f, 12.0f};
  EXPECT_NEAR(GainAt(p, 48000, 1, 500), 6.0, 0.5);
  EXPECT_NEAR(GainAt(p, 48000, 1, 2000), 6.0, 0.5);
}

// Steps of the largest glide must stay within the steps the louder steady state gives.
TEST(PeakEq, SweepsDoNotClick) {
  const int rate = 44100;
  struct Change {
    const char* name;
    PeakEq::Params from, to;
    double freq;
  };
  for (const Change& k :
       {Change{"gain", {1000, 1, 0, -24}, {1000, 1, 0, 24}, 1000},
        // A sine well below the band: a stepped filter would ring at the band, a click.
        Change{"gain off centre", {3000, 1, 4, -24}, {3000, 1, 4, 24}, 150},
        Change{"centre", {200, 0.5f, 0, 18}, {5000, 0.5f, 0, -18}, 997},
        Change{"narrow q", {900, 1, 40, 24}, {1100, 1, 40, -24}, 1000}}) {
    SCOPED_TRACE(k.name);
    PeakEq eq;
    eq.Prepare(rate, 2);
    eq.SetParams(k.from);
    auto s = dsptest::Sine(k.freq, rate, 2 * rate, 2, 0.05f);
    const int at = rate + 11;
    eq.Process(s.data(), at);
    eq.SetParams(k.to);
    eq.Process(s.data() + at * 2, 2 * rate - at);
    const auto x = dsptest::Channel(s, 2, 0);
    const std::vector<float> before(x.begin() + rate / 2, x.begin() + rate);
    const std::vector<float> around(x.begin() + rate, x.begin() + rate + rate / 10);
    const std::vector<float> after(x.begin() + rate * 3 / 2, x.end());
    const double steady = std::max(dsptest::LargestStep(before), dsptest::LargestStep(after));
    EXPECT_LE(dsptest::LargestStep(around), 1.1 * steady);
  }
}

TEST(PeakEq, ExtremesStayFiniteAndClamp) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1e6f, 1e6f);
  for (const PeakEq::Params& p :
       {PeakEq::Params{20, 0.1f, 50, 24}, PeakEq::Params{1e9f, 10, 0, 24},
        PeakEq::Params{-5, 99, 0, -99}, PeakEq::Params{86000, 10, 0.01f, -24}}) {
    for (int rate : {8000, 192000}) {
      PeakEq eq;
      eq.Prepare(rate, 8);
      eq.SetParams(p);
      std::vector<float> s(static_cast<std::size_t>(rate) * 8);
      for (float& x : s) x = noise(rng);
      eq.Process(s.data(), rate / 2);
      eq.SetParams({1000, 1, 0, 0});
      eq.Process(s.data() + rate / 2 * 8, rate / 2);
      for (float x : s) ASSERT_TRUE(std::isfinite(x)) << p.center << " " << rate;
      EXPECT_LE(eq.params().center, 0.45f * rate);
    }
  }
  PeakEq eq;
  eq.SetParams({20000, 0.01f, 0.01f, 30});
  eq.Prepare(8000, 1);
  EXPECT_FLOAT_EQ(eq.params().center, 3600.0f);
  EXPECT_FLOAT_EQ(eq.params().bandwidth, 0.1f);
  EXPECT_FLOAT_EQ(eq.params().q, 0.1f);
  EXPECT_FLOAT_EQ(eq.params().gain, 24.0f);
  eq.Prepare(48000, 1);  // the centre asked for fits again
  EXPECT_FLOAT_EQ(eq.params().center, 20000.0f);
}

}  // namespace

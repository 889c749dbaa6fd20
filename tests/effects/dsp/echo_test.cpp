// The echo measured on impulses: repeats exactly round(delay x rate) frames apart, each the last
// times the feedback, bouncing between left and right in stereo mode; a delay change while a
// sine plays does not click; extreme settings stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "echo.h"
#include "signal_measures.h"

namespace {

using effects::dsp::Echo;

struct RepeatCase {
  int rate;
  float delay;
  int channels;
};

TEST(Echo, RepeatsAtTheDelayScaledByTheFeedback) {
  for (const RepeatCase& k : {RepeatCase{44100, 0.0137f, 1}, RepeatCase{48000, 0.25f, 2},
                              RepeatCase{8000, 0.001f, 2}, RepeatCase{192000, 0.0503f, 1}}) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.delay << " s, " << k.channels);
    Echo e;
    e.Prepare(k.rate, k.channels);
    e.SetParams({0.8f, 0.6f, 0.5f, k.delay, false});
    const int d = static_cast<int>(std::lround(double(k.delay) * k.rate));
    const int frames = 4 * d + 10;
    auto s = dsptest::Impulse(frames, k.channels);
    // Uneven blocks: the line must not care where blocks end.
    for (int n = 0; n < frames; n += 77)
      e.Process(s.data() + n * k.channels, std::min(77, frames - n));
    for (int c = 0; c < k.channels; ++c) {
      const auto x = dsptest::Channel(s, k.channels, c);
      EXPECT_FLOAT_EQ(x[0], 0.8f);
      EXPECT_FLOAT_EQ(x[d], 0.6f);
      EXPECT_FLOAT_EQ(x[2 * d], 0.6f * 0.5f);
      EXPECT_FLOAT_EQ(x[3 * d], 0.6f * 0.25f);
      double elsewhere = 0;
      for (int n = 1; n < frames; ++n) {
        if (n % d != 0) elsewhere += std::fabs(x[n]);
      }
      EXPECT_EQ(elsewhere, 0.0);
    }
  }
}

TEST(Echo, StereoRepeatsAlternateBetweenChannels) {
  const int rate = 44100, d = 4410;
  Echo e;
  e.Prepare(rate, 2);
  e.SetParams({1.0f, 1.0f, 0.5f, 0.1f, true});
  std::vector<float> s(static_cast<std::size_t>(5 * d) * 2, 0.0f);
  s[0] = 1.0f;  // left only
  e.Process(s.data(), 5 * d);
  const auto left = dsptest::Channel(s, 2, 0), right = dsptest::Channel(s, 2, 1);
  EXPECT_FLOAT_EQ(left[d], 1.0f);
  EXPECT_EQ(right[d], 0.0f);
  EXPECT_EQ(left[2 * d], 0.0f);
  EXPECT_FLOAT_EQ(right[2 * d], 0.5f);
  EXPECT_FLOAT_EQ(left[3 * d], 0.25f);
  EXPECT_EQ(right[3 * d], 0.0f);
  EXPECT_EQ(left[4 * d], 0.0f);
  EXPECT_FLOAT_EQ(right[4 * d], 0.125f);
}

// A sine of amplitude a gives steps of at most a x 2 pi f / rate; the echo's output is a sum of
// such sines whose amplitudes add up to at most dry + wet / (1 - feedback). A jumped tap would step
// by up to twice the wet amplitude.
TEST(Echo, ParameterChangesDoNotClick) {
  const int rate = 44100, ch = 2;
  const float amp = 0.5f, freq = 440.0f;
  const Echo::Params before{1.0f, 0.5f, 0.3f, 0.1f, false};
  struct Change {
    const char* name;
    Echo::Params after;
  };
  for (const Change& k : {Change{"delay", {1.0f, 0.5f, 0.3f, 0.2537f, false}},
                          Change{"delay twice", {1.0f, 0.5f, 0.3f, 0.0011f, false}},
                          Change{"stereo", {1.0f, 0.5f, 0.3f, 0.1f, true}},
                          Change{"levels", {0.2f, 1.5f, 0.6f, 0.1f, false}}}) {
    SCOPED_TRACE(k.name);
    Echo e;
    e.Prepare(rate, ch);
    e.SetParams(before);
    auto s = dsptest::Sine(freq, rate, rate, ch, amp);
    // A different stereo picture, so crossing the feedback changes what comes back.
    for (int n = 0; n < rate; ++n) s[n * 2 + 1] *= -0.5f;
    const int at = rate / 2 + 25;  // a quarter period past a zero crossing: a jump would show
    e.Process(s.data(), at);
    e.SetParams(k.after);
    e.Process(s.data() + at * ch, 300);
    if (std::string(k.name) == "delay twice") e.SetParams(before);  // during the crossfade
    e.Process(s.data() + (at + 300) * ch, rate - at - 300);
    const auto left = dsptest::Channel(s, ch, 0);
    const double bound =
        (std::max(before.dry, k.after.dry) +
         std::max(before.wet, k.after.wet) / (1 - std::max(before.feedback, k.after.feedback))) *
        amp * 2 * M_PI * freq / rate;
    EXPECT_LE(dsptest::LargestStep(left), 1.1 * bound);
  }
}

TEST(Echo, ExtremesStayFinite) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1e6f, 1e6f);
  for (int channels : {1, 2, 8}) {
    Echo e;
    e.Prepare(96000, channels);
    e.SetParams({2.0f, 2.0f, 5.0f, 0.0f, true});  // feedback and delay clamp
    EXPECT_FLOAT_EQ(e.params().feedback, 0.99f);
    EXPECT_FLOAT_EQ(e.params().delay, 0.001f);
    std::vector<float> s(static_cast<std::size_t>(96000) * channels);
    for (float& x : s) x = noise(rng);
    e.Process(s.data(), 96000);
    e.SetParams({2.0f, 2.0f, 0.99f, 6.0f, false});
    e.Process(s.data(), 96000);
    for (float x : s) ASSERT_TRUE(std::isfinite(x));
  }
  Echo unprepared;
  std::vector<float> s{0.5f, -0.5f};
  unprepared.Process(s.data(), 1);
  EXPECT_EQ(s[0], 0.5f);
  unprepared.Prepare(1000, 2);  // no such rate: stays a pass-through
  unprepared.Process(s.data(), 1);
  EXPECT_EQ(s[1], -0.5f);
}

}  // namespace

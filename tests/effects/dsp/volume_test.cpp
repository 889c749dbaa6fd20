// The volume stage: unity leaves samples bit-identical (also once a glide has ended), a gain of 2
// doubles exactly, and a jump of the gain glides without a click.
#include <gtest/gtest.h>

#include "signal_measures.h"
#include "volume.h"

namespace {

using effects::dsp::Volume;

TEST(Volume, UnityIsBitIdenticalAndTwoDoubles) {
  for (int channels : {1, 2}) {
    Volume v;
    v.Prepare(44100, channels);
    const auto in = dsptest::Sine(1234.5, 44100, 4410, channels, 0.7f);
    auto out = in;
    v.Process(out.data(), 4410);
    EXPECT_EQ(out, in);

    // Glide down and back up to unity: once the glide ends, unity is exact again.
    v.SetParams({0.5f});
    out = in;
    v.Process(out.data(), 4410);
    v.SetParams({1.0f});
    out = in;
    v.Process(out.data(), 4410);  // the 20 ms glide ends inside this block
    auto again = in;
    v.Process(again.data(), 4410);
    EXPECT_EQ(again, in);

    Volume twice;
    twice.SetParams({2.0f});  // before Prepare: in effect from the first block, no glide
    twice.Prepare(48000, channels);
    out = in;
    twice.Process(out.data(), 4410);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 2.0f * in[i]);
  }
}

TEST(Volume, GainJumpGlidesWithoutClick) {
  const int rate = 44100;
  Volume v;
  v.Prepare(rate, 2);
  v.SetParams({0.1f});
  auto s = dsptest::Sine(500, rate, rate, 2, 0.05f);
  v.Process(s.data(), rate / 2);
  v.SetParams({16.0f});
  for (int n = rate / 2; n < rate; n += 1000) {
    v.Process(s.data() + n * 2, std::min(1000, rate - n));  // odd block sizes across the glide
  }
  for (int c = 0; c < 2; ++c) {
    const auto around = dsptest::Channel(s, 2, c, rate / 2 - 100, rate / 2 + rate / 25);
    const auto after = dsptest::Channel(s, 2, c, rate * 3 / 4, rate);
    EXPECT_LE(dsptest::LargestStep(around), 1.05 * dsptest::LargestStep(after));
  }
  EXPECT_FLOAT_EQ(v.params().gain, 16.0f);
}

TEST(Volume, ClampsAndLeavesUnpreparedSoundAlone) {
  Volume v;
  v.SetParams({100.0f});
  EXPECT_EQ(v.params().gain, 16.0f);
  v.SetParams({-1.0f});
  EXPECT_EQ(v.params().gain, 0.0f);
  auto s = dsptest::Sine(100, 8000, 100, 1, 1e6f);
  const auto in = s;
  v.Process(s.data(), 100);  // not prepared
  EXPECT_EQ(s, in);
  v.Prepare(8000, 1);
  v.Process(s.data(), 0);
  v.Process(s.data(), 100);
  for (float x : s) EXPECT_EQ(x, 0.0f);
}

}  // namespace

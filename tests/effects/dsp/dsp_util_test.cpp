// The pieces the effects share: a ramp reaches its target in the frames it was given and never
// overshoots; the measures the other tests rely on give known answers.
#include <gtest/gtest.h>

#include "dsp_util.h"
#include "signal_measures.h"

namespace {

TEST(Ramp, GlidesToItsTargetWithoutOvershoot) {
  effects::dsp::Ramp r(1.0f);
  r.SetTarget(2.0f, 4);
  float last = 1.0f;
  for (int i = 0; i < 4; ++i) {
    const float v = r.Next();
    EXPECT_GT(v, last);
    EXPECT_LE(v, 2.0f);
    last = v;
  }
  EXPECT_FLOAT_EQ(last, 2.0f);
  EXPECT_FALSE(r.moving());
  r.SetTarget(0.5f, 0);
  EXPECT_FLOAT_EQ(r.Next(), 0.5f);
}

TEST(SignalMeasures, KnownAnswers) {
  // An exponential decay of 60 dB per second has an RT60 of one second.
  const int rate = 8000;
  std::vector<float> ir(rate * 2);
  for (std::size_t n = 0; n < ir.size(); ++n) ir[n] = static_cast<float>(std::pow(10.0, -3.0 * n / rate));
  EXPECT_NEAR(dsptest::Rt60(ir, rate), 1.0, 0.01);
  const auto sine = dsptest::Sine(1000, 48000, 48000, 1, 1.0f);
  EXPECT_NEAR(dsptest::RmsDb(sine), -3.0103, 0.01);
  EXPECT_NEAR(dsptest::LargestStep(sine), 2 * M_PI * 1000 / 48000, 1e-3);
}

}  // namespace

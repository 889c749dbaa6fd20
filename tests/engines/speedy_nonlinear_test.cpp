// The nonlinear speed-up on real speech (espeak-ng, skipped without it): the output keeps the
// requested average speed, and steady sounds get a higher local speed than onsets, the two
// classes told apart by a measure of this test's own (energy rise and log-spectral distance),
// not the engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "media.h"
#include "speech_stream.h"
#include "speedy_test_audio.h"

namespace {

using speedy::SpeechStream;
using speedytest::Audio;
using speedytest::RunThrough;

class SpeedyNonlinear : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!speedytest::HaveEspeak()) return;
    dir_ = new testsupport::TempDir;
    speech_ = new Audio(speedytest::Speech(*dir_));
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete dir_;
    speech_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!speech_) GTEST_SKIP() << "espeak-ng is not installed";
    ASSERT_GT(speech_->seconds(), 8.0);
  }
  static testsupport::TempDir* dir_;
  static Audio* speech_;
};
testsupport::TempDir* SpeedyNonlinear::dir_ = nullptr;
Audio* SpeedyNonlinear::speech_ = nullptr;

// The average speed over the recording is the requested one, within 3 %, in mono and in
// stereo, and with a pitch change.
TEST_F(SpeedyNonlinear, OutputDurationFollowsTheRequestedSpeed) {
  Audio stereo{speech_->rate, 2, {}};
  for (float s : speech_->samples) stereo.samples.insert(stereo.samples.end(), {s, s});
  struct Case {
    const Audio* in;
    float speed, pitch;
  } cases[] = {{speech_, 1.5f, 1.0f}, {speech_, 2.0f, 1.0f}, {speech_, 3.0f, 1.0f},
               {&stereo, 2.0f, 1.0f}, {speech_, 2.5f, 1.25f}};
  for (const Case& c : cases) {
    auto stream = SpeechStream::Create(c.in->rate, c.in->channels);
    stream->SetSpeed(c.speed);
    stream->SetPitch(c.pitch);
    stream->EnableNonlinear(1.0f);
    const std::vector<float> out = RunThrough(*stream, *c.in);
    const double out_seconds = static_cast<double>(out.size() / c.in->channels) / c.in->rate;
    const double expect = c.in->seconds() / c.speed;
    std::printf("speed %.1f pitch %.2f, %d ch: %.3f s -> %.3f s (requested %.3f s, %+.2f %%)\n",
                c.speed, c.pitch, c.in->channels, c.in->seconds(), out_seconds, expect,
                100.0 * (out_seconds / expect - 1));
    EXPECT_NEAR(out_seconds, expect, expect * 0.03)
        << "speed " << c.speed << ", " << c.in->channels << " ch";
  }
}

// Per 10 ms hop of the input: its energy in dB (20 ms window) and the distance between the
// log spectra 10 ms before and after it (a 256-point DFT per hop).
struct HopClasses {
  std::vector<int> onsets, steady, pauses;
};

HopClasses Classify(const Audio& in, int hop) {
  const int hops = static_cast<int>(in.frames() / hop);
  const int size = 256, bins = size / 2;
  std::vector<double> energy(hops), distance(hops, 0);
  std::vector<std::vector<double>> spectra(hops, std::vector<double>(bins));
  for (int h = 0; h < hops; ++h) {
    const long centre = static_cast<long>(h) * hop + hop / 2;
    double sum = 0;
    int n = 0;
    for (long i = centre - hop; i < centre + hop; ++i) {
      if (i < 0 || i >= static_cast<long>(in.frames())) continue;
      sum += in.samples[i] * in.samples[i];
      ++n;
    }
    energy[h] = 10 * std::log10(sum / std::max(n, 1) + 1e-10);
    for (int b = 1; b < bins; ++b) {
      double re = 0, im = 0;
      for (int k = 0; k < size; ++k) {
        const long i = centre - size / 2 + k;
        if (i < 0 || i >= static_cast<long>(in.frames())) continue;
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / size);
        re += w * in.samples[i] * std::cos(2 * M_PI * b * k / size);
        im -= w * in.samples[i] * std::sin(2 * M_PI * b * k / size);
      }
      spectra[h][b] = 10 * std::log10(re * re + im * im + 1e-8);
    }
  }
  for (int h = 1; h + 1 < hops; ++h) {
    double d = 0;
    for (int b = 1; b < bins; ++b) d += std::fabs(spectra[h + 1][b] - spectra[h - 1][b]);
    distance[h] = d / (bins - 1);
  }
  const double peak = *std::max_element(energy.begin(), energy.end());
  std::vector<double> voiced_distance;
  for (int h = 0; h < hops; ++h) {
    if (energy[h] > peak - 30) voiced_distance.push_back(distance[h]);
  }
  std::sort(voiced_distance.begin(), voiced_distance.end());
  const double low = voiced_distance[voiced_distance.size() * 4 / 10];
  const double high = voiced_distance[voiced_distance.size() * 85 / 100];
  HopClasses classes;
  for (int h = 3; h + 1 < hops; ++h) {
    const double rise = energy[h + 1] - energy[h - 2];
    if (energy[h] < peak - 45) {
      if (std::fabs(rise) < 3) classes.pauses.push_back(h);
    } else if (energy[h] > peak - 30 || rise > 9) {
      if (rise > 9 || distance[h] >= high) {
        classes.onsets.push_back(h);
      } else if (std::fabs(rise) < 2 && distance[h] <= low) {
        classes.steady.push_back(h);
      }
    }
  }
  return classes;
}

// The mean local speed given to Sonic for the hops of a class.
double GivenSpeed(const std::vector<SpeechStream::HopRecord>& records, const std::vector<int>& hops) {
  double sum = 0;
  for (int h : hops) sum += records[h].speed;
  return hops.empty() ? 0 : sum / hops.size();
}

// The speed Sonic achieved on the hops of a class: their input against the output that appeared
// while the hops `lag` later were written (Sonic stretches that late), input over output.
double AchievedSpeed(const std::vector<SpeechStream::HopRecord>& records,
                     const std::vector<int>& hops, int lag, int hop_frames) {
  double in = 0, out = 0;
  for (int h : hops) {
    const size_t at = static_cast<size_t>(h + lag);
    if (at < 1 || at >= records.size()) continue;
    in += hop_frames;
    out += static_cast<double>(records[at].sonic_output - records[at - 1].sonic_output);
  }
  return out > 0 ? in / out : 0;
}

// Steady voiced hops are given a clearly higher local speed than onsets and transitions, and
// pauses the highest, at every requested speed; the local speeds stay within 0.6..2 times the
// requested one. Sonic's own output, aligned with the input, shows the same order. (At 1.5x
// the speeds given sit a little above the classes' ideal: the engine makes up for Sonic
// stretching the slow hops longer than it is told.)
TEST_F(SpeedyNonlinear, SteadySoundIsCompressedMoreThanOnsets) {
  auto probe = SpeechStream::Create(speech_->rate, 1);
  const int hop = probe->HopFrames();
  const int lag = static_cast<int>(std::lround(static_cast<double>(probe->SonicLagFrames()) / hop));
  const HopClasses classes = Classify(*speech_, hop);
  ASSERT_GT(classes.onsets.size(), 30u);
  ASSERT_GT(classes.steady.size(), 30u);
  ASSERT_GT(classes.pauses.size(), 10u);
  for (float speed : {1.5f, 2.0f, 3.0f}) {
    auto stream = SpeechStream::Create(speech_->rate, 1);
    stream->SetSpeed(speed);
    stream->EnableNonlinear(1.0f);
    stream->KeepHopRecords(true);
    RunThrough(*stream, *speech_);
    const auto& records = stream->HopRecords();
    ASSERT_GE(records.size(), speech_->frames() / hop);
    const double steady = GivenSpeed(records, classes.steady);
    const double onset = GivenSpeed(records, classes.onsets);
    const double pause = GivenSpeed(records, classes.pauses);
    const double steady_done = AchievedSpeed(records, classes.steady, lag, hop);
    const double onset_done = AchievedSpeed(records, classes.onsets, lag, hop);
    const double pause_done = AchievedSpeed(records, classes.pauses, lag, hop);
    std::printf("speed %.1f, given: steady %.2f (%zu hops), onset %.2f (%zu), pause %.2f (%zu); "
                "achieved: steady %.2f, onset %.2f, pause %.2f\n",
                speed, steady, classes.steady.size(), onset, classes.onsets.size(), pause,
                classes.pauses.size(), steady_done, onset_done, pause_done);
    EXPECT_GT(steady, onset * 1.2) << "speed " << speed;
    EXPECT_GT(pause, steady) << "speed " << speed;
    EXPECT_GT(steady_done, onset_done * 1.1) << "speed " << speed;
    EXPECT_GT(pause_done, onset_done * 1.2) << "speed " << speed;
    for (const SpeechStream::HopRecord& r : records) {
      ASSERT_GE(r.speed, speed * 0.6f - 1e-4f);
      ASSERT_LE(r.speed, speed * 2.0f + 1e-4f);
    }
  }
}

// Strength 0 is plain Sonic: exactly the samples of a stream that never had it turned on.
TEST_F(SpeedyNonlinear, StrengthZeroIsPlainSonic) {
  auto plain = SpeechStream::Create(speech_->rate, 1);
  plain->SetSpeed(2.0f);
  auto off = SpeechStream::Create(speech_->rate, 1);
  off->SetSpeed(2.0f);
  off->EnableNonlinear(1.0f);
  off->EnableNonlinear(0.0f);
  EXPECT_EQ(RunThrough(*plain, *speech_), RunThrough(*off, *speech_));
}

}  // namespace

// Loudness levelling's arithmetic and measuring: tag texts as taggers write them (and broken
// ones), two files 12 dB apart measured and brought to one loudness, silence, a missing file,
// a cancelled measurement, and the peak that caps the gain.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "cancel_token.h"
#include "loudness.h"
#include "media.h"

namespace {

using effects::LoudnessGain;

TEST(Loudness, TagTexts) {
  // Each row pairs a tag text with the gain it should give, or nullopt when the text must be
  // refused.
  struct Case {
    const char* text;
    std::optional<double> db;
  } gains[] = {
      {"-6.48 dB", -6.48}, {"+2.10 dB", 2.10}, {"-6.48", -6.48}, {" 0.00 dB ", 0.0},
      {"3 db", 3.0},       {"", std::nullopt}, {"dB", std::nullopt}, {"-6,48 dB", std::nullopt},
      {"nan", std::nullopt}, {"-120 dB", std::nullopt}, {"1e3", std::nullopt},
  };
  // Presence is asserted before the value, so *c.db is dereferenced only when both sides hold a
  // number.
  for (const Case& c : gains) {
    const std::optional<double> got = effects::ParseReplayGainDb(c.text);
    ASSERT_EQ(got.has_value(), c.db.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.db) << c.text;
    }
  }
  // A peak must be positive: "0" and "-1" give nothing.
  EXPECT_DOUBLE_EQ(*effects::ParseReplayGainPeak("0.988525"), 0.988525);
  EXPECT_FALSE(effects::ParseReplayGainPeak("0"));
  EXPECT_FALSE(effects::ParseReplayGainPeak("-1"));
  // Opus: 1/256 dB relative to -23 LUFS; levelled to -18, 5 dB more.
  EXPECT_DOUBLE_EQ(*effects::ParseOpusR128Gain("0"), 5.0);
  // -2560 / 256 = -10 dB relative to -23 LUFS, plus 5 for the -18 target, gives -5. Likewise +256
  // gives 1 + 5 = 6.
  EXPECT_DOUBLE_EQ(*effects::ParseOpusR128Gain("-2560"), -5.0);
  EXPECT_DOUBLE_EQ(*effects::ParseOpusR128Gain("+256"), 6.0);
  // Only whole numbers are taken, and 40000 is refused as well.
  EXPECT_FALSE(effects::ParseOpusR128Gain("1.5"));
  EXPECT_FALSE(effects::ParseOpusR128Gain("40000"));

  // ReplayGain wins over R128; R128 alone serves; neither gives nothing.
  std::optional<LoudnessGain> g = effects::GainFromTags("-3 dB", "0.5", "256");
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->gain_db, -3);
  EXPECT_DOUBLE_EQ(*g->peak, 0.5);
  // From R128 alone, 256 gives 6 dB and no peak, since R128 carries none.
  g = effects::GainFromTags("", "", "256");
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->gain_db, 6);
  EXPECT_FALSE(g->peak);
  // A ReplayGain text that does not parse, with no R128 value, gives no gain at all.
  EXPECT_FALSE(effects::GainFromTags("loud", "", ""));
}

TEST(Loudness, ThePeakCapsTheGainAndThePreampServesUnknownFiles) {
  // +10 dB asked, but a peak of 0.5 leaves 20 log10(0.891/0.5) = 5.02 dB below a -1 dBTP ceiling.
  const double ceiling = std::pow(10.0, -1.0 / 20);
  EXPECT_NEAR(effects::AppliedGainDb(LoudnessGain{10, 0.5}, 0, ceiling), 5.02, 0.01);
  // -4 dB is below the 5.02 dB of headroom, so it passes unchanged.
  EXPECT_DOUBLE_EQ(effects::AppliedGainDb(LoudnessGain{-4, 0.5}, 0, ceiling), -4);
  // A known gain with no peak is used as given, and the preamp of 6 is not added.
  EXPECT_DOUBLE_EQ(effects::AppliedGainDb(LoudnessGain{3, std::nullopt}, 6, ceiling), 3);
  // With no gain known, the preamp alone, -2 dB, is applied.
  EXPECT_DOUBLE_EQ(effects::AppliedGainDb(std::nullopt, -2, ceiling), -2);
}

TEST(Loudness, FilesTwelveDecibelsApartAreMeasuredAndBroughtTogether) {
  testsupport::TempDir dir;
  // Pink noise, the same twice, 12 dB apart.
  for (const auto& [name, gain] : {std::pair<const char*, const char*>{"loud.flac", "0.5"}, {"quiet.flac", "0.125594"}}) {
    // The same seed makes both files the same noise. The amplitudes 0.5 and 0.125594 differ by a
    // factor of 3.981, which is 20 log10(3.981) = 12 dB.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=8:c=pink:r=44100:a=" +
                               std::string(gain) + ":seed=3' -ac 2 -c:a flac '" + dir.file(name) + "'"),
              0);
  }
  // A null token means the measurement cannot be cancelled.
  const std::optional<effects::LoudnessMeasure> loud = effects::MeasureLoudness(dir.file("loud.flac"), nullptr);
  const std::optional<effects::LoudnessMeasure> quiet = effects::MeasureLoudness(dir.file("quiet.flac"), nullptr);
  ASSERT_TRUE(loud && quiet);
  std::printf("loud %.2f LUFS (peak %.3f), quiet %.2f LUFS (peak %.3f)\n", loud->integrated_lufs,
              loud->true_peak, quiet->integrated_lufs, quiet->true_peak);
  EXPECT_NEAR(loud->integrated_lufs - quiet->integrated_lufs, 12.0, 0.1);
  // GainFromMeasure gives -18 minus the integrated loudness, so loudness plus gain is -18 for both
  // files.
  EXPECT_NEAR(loud->integrated_lufs + effects::GainFromMeasure(*loud).gain_db, -18.0, 1e-9);
  EXPECT_NEAR(quiet->integrated_lufs + effects::GainFromMeasure(*quiet).gain_db, -18.0, 1e-9);
  // The true peaks differ by the same 12 dB as the loudness.
  EXPECT_NEAR(20 * std::log10(loud->true_peak / quiet->true_peak), 12.0, 0.1);
  EXPECT_GT(loud->true_peak, 0.1);
  EXPECT_LT(loud->true_peak, 1.0);
}

TEST(Loudness, WhatCannotBeMeasured) {
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'anullsrc=r=44100:cl=stereo' -t 2 '" +
                             dir.file("silence.wav") + "'"),
            0);
  // Digital silence has no integrated loudness to measure, so nothing is returned.
  EXPECT_FALSE(effects::MeasureLoudness(dir.file("silence.wav"), nullptr));
  EXPECT_FALSE(effects::MeasureLoudness(dir.file("missing.flac"), nullptr));
  // 5000 random bytes (seed 9) under an audio name must be refused, not measured.
  testsupport::WriteFileBytes(dir.file("garbage.mp3"), testsupport::RandomBytes(5000, 9));
  EXPECT_FALSE(effects::MeasureLoudness(dir.file("garbage.mp3"), nullptr));
  ASSERT_TRUE(testsupport::MakeSine(dir.file("tone.wav"), 440, 2.0));
  cancel::Token cancelled;
  // A token cancelled before the call stops the measurement.
  cancelled.Cancel();
  EXPECT_FALSE(effects::MeasureLoudness(dir.file("tone.wav"), &cancelled));
  // The same file measures without the token, so the failure above comes from cancelling alone.
  EXPECT_TRUE(effects::MeasureLoudness(dir.file("tone.wav"), nullptr));
}

}  // namespace

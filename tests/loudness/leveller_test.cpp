// Loudness levelling on real files decoded through their gain stages (no device): two files
// 12 dB apart come out at one loudness; a file is measured once, on a worker, and stored; a
// changed file is measured again; tags (ReplayGain in Vorbis comments and ID3v2, Opus's
// R128_TRACK_GAIN) are used and nothing is measured; the switch glides the sources heard and says
// so; a file that cannot be measured plays at the pre-amp.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio.h"
#include "dsp_chain.h"
#include "leveller.h"
#include "library_test_db.h"
#include "loudness_settings.h"
#include "loudness_table.h"
#include "media.h"
#include "recording_shell.h"

namespace {

using testsupport::Rows;

constexpr int kRate = 44100;

struct Ebur128Closer {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

class LevellerTest : public testsupport::LibraryDbTest {
 protected:
  LevellerTest() : LibraryDbTest({loudness::LoudnessTableGroup()}) {}

  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    // Pink noise, the same twice, 12 dB apart (-20.75 and -32.75 LUFS).
    for (const auto& [name, amplitude] : {std::pair<const char*, const char*>{"loud.flac", "0.5"},
                                          {"quiet.flac", "0.125594"}}) {
      ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=6:c=pink:r=44100:a=" +
                                 std::string(amplitude) + ":seed=3' -ac 2 -c:a flac '" +
                                 media_->file(name) + "'"),
                0);
    }
    // A sine with a gain of -6 dB in each place taggers put it.
    ASSERT_TRUE(testsupport::MakeSine(media_->file("tagged.flac"), 440, 2, kRate, 2,
                                      "-c:a flac -metadata REPLAYGAIN_TRACK_GAIN='-6.00 dB' "
                                      "-metadata REPLAYGAIN_TRACK_PEAK=0.5"));
    ASSERT_TRUE(testsupport::MakeSine(media_->file("tagged.mp3"), 440, 2, kRate, 2,
                                      "-c:a libmp3lame -b:a 192k -id3v2_version 3 "
                                      "-metadata REPLAYGAIN_TRACK_GAIN='-6.00 dB'"));
    // Opus: -11 dB relative to -23 LUFS is -6 dB relative to -18.
    ASSERT_TRUE(testsupport::MakeSine(media_->file("tagged.opus"), 440, 2, 48000, 2,
                                      "-c:a libopus -b:a 128k -metadata R128_TRACK_GAIN=-2816"));
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 2 '" +
                               media_->file("silence.wav") + "'"),
              0);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    LibraryDbTest::SetUp();
    ASSERT_TRUE(audio::Init(0, kRate, 0));
    ASSERT_TRUE(OpenDb());
    loudness::ResetSettings();
    loudness::SetLevelling(true);
    shell_.spoken.clear();
  }
  void TearDown() override {
    loudness::StopMeasuring();
    loudness::SetLevelling(false);
    loudness::ResetSettings();
    audio::Free();
    LibraryDbTest::TearDown();
  }

  // A source as playback makes one, told to levelling.
  static audio::HSTREAM Source(const std::string& path) {
    const audio::HSTREAM s =
        audio::StreamCreateFile(path, 0, 0, audio::UNICODE_FLAG | audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    EXPECT_NE(s, 0u) << path;
    if (s) loudness::OnSourceCreated(s, path);
    return s;
  }
  // Every sample of the source, through its stage; the source freed.
  static std::vector<float> ReadAll(audio::HSTREAM s, int frames_max = -1) {
    std::vector<float> all, block(8192);
    for (;;) {
      if (frames_max >= 0 && static_cast<int>(all.size()) >= frames_max * 2) break;
      const audio::DWORD got = audio::ChannelGetData(s, block.data(), block.size() * sizeof(float));
      if (got == static_cast<audio::DWORD>(-1)) break;
      all.insert(all.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    audio::StreamFree(s);
    return all;
  }
  static double Lufs(const std::vector<float>& stereo, int rate = kRate) {
    std::unique_ptr<ebur128_state, Ebur128Closer> st(ebur128_init(2, rate, EBUR128_MODE_I));
    ebur128_add_frames_float(st.get(), stereo.data(), stereo.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(st.get(), &lufs);
    return lufs;
  }
  static double PeakDb(const std::vector<float>& samples) {
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return 20 * std::log10(peak);
  }
  // Runs the tasks the worker posts until no measurement is pending.
  bool WaitMeasured() {
    return shell_.RunTasksUntil([] { return !loudness::MeasuringPending(); }, 20000);
  }
  std::string F(const char* name) const { return media_->file(name); }

  static testsupport::TempDir* media_;
  testsupport::RecordingShell shell_;
};
testsupport::TempDir* LevellerTest::media_ = nullptr;

TEST_F(LevellerTest, FilesTwelveDecibelsApartComeOutAtOneLoudnessMeasuredOnce) {
  const int started = loudness::MeasurementsStarted();
  // First heard: each is measured on the worker while it plays, and the measurement is stored.
  for (const char* name : {"loud.flac", "quiet.flac"}) {
    const audio::HSTREAM s = Source(F(name));
    EXPECT_TRUE(loudness::MeasuringPending());
    ASSERT_TRUE(WaitMeasured()) << name;
    audio::StreamFree(s);
  }
  EXPECT_EQ(loudness::MeasurementsStarted(), started + 2);
  const std::vector<std::string> rows =
      Rows(db(), "SELECT path, round(lufs, 1) FROM loudness ORDER BY lufs DESC;");
  EXPECT_EQ(rows, (std::vector<std::string>{F("loud.flac") + "|-20.8", F("quiet.flac") + "|-32.8"}));

  // Heard again: the stored gain applies from the first sample, nothing is measured again.
  const double loud = Lufs(ReadAll(Source(F("loud.flac"))));
  const double quiet = Lufs(ReadAll(Source(F("quiet.flac"))));
  EXPECT_FALSE(loudness::MeasuringPending());
  EXPECT_EQ(loudness::MeasurementsStarted(), started + 2);
  std::printf("levelled: loud file %.2f LUFS, quiet file %.2f LUFS\n", loud, quiet);
  EXPECT_NEAR(loud, -18.0, 0.2);
  EXPECT_NEAR(quiet, -18.0, 0.2);
  EXPECT_LT(std::fabs(loud - quiet), 1.0);

  // A file changed since is measured again.
  ASSERT_EQ(testsupport::Run("cp '" + F("loud.flac") + "' '" + dir_.file("copy.flac") + "'"), 0);
  ReadAll(Source(dir_.file("copy.flac")), 1);
  ASSERT_TRUE(WaitMeasured());
  ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -i '" + F("quiet.flac") + "' '" + dir_.file("copy.flac") + "'"), 0);
  ReadAll(Source(dir_.file("copy.flac")), 1);
  EXPECT_TRUE(loudness::MeasuringPending());
  ASSERT_TRUE(WaitMeasured());
  EXPECT_EQ(loudness::MeasurementsStarted(), started + 4);
  EXPECT_EQ(testsupport::One(db(), "SELECT round(lufs, 1) FROM loudness WHERE path = '" +
                                       dir_.file("copy.flac") + "';"),
            "-32.8");
}

TEST_F(LevellerTest, TagsGiveTheGainAndNothingIsMeasured) {
  loudness::SetLevelling(false);
  struct Case {
    const char* name;
    int rate;
  } cases[] = {{"tagged.flac", kRate}, {"tagged.mp3", kRate}, {"tagged.opus", 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loudness::SetLevelling(false);
    const std::vector<float> plain = ReadAll(Source(F(c.name)));
    loudness::SetLevelling(true);
    const int started = loudness::MeasurementsStarted();
    const std::vector<float> levelled = ReadAll(Source(F(c.name)));
    EXPECT_FALSE(loudness::MeasuringPending());
    EXPECT_EQ(loudness::MeasurementsStarted(), started);
    ASSERT_EQ(levelled.size(), plain.size());
    EXPECT_NEAR(PeakDb(levelled) - PeakDb(plain), -6.0, 0.01);
  }
  EXPECT_EQ(Rows(db(), "SELECT count(*) FROM loudness;"), std::vector<std::string>{"0"});
}

// Off, the stage passes every sample as it is; the switch glides what is heard in 20 ms and says
// which way it went.
TEST_F(LevellerTest, TheSwitchGlidesWhatIsHeardAndSaysSo) {
  loudness::SetLevelling(false);
  const std::vector<float> plain = ReadAll(Source(F("tagged.flac")));
  EXPECT_EQ(ReadAll(Source(F("tagged.flac"))), plain) << "off: bit-identical";

  const audio::HSTREAM s = Source(F("tagged.flac"));
  std::vector<float> first(static_cast<std::size_t>(kRate) * 2 / 2), block(4096);
  ASSERT_EQ(audio::ChannelGetData(s, first.data(), first.size() * sizeof(float)), first.size() * sizeof(float));
  loudness::ToggleLevelling();
  EXPECT_TRUE(loudness::Settings().Loudness);
  const std::vector<float> after = ReadAll(s);
  // The first 20 ms glide down; from then on -6 dB.
  const std::size_t glide = kRate / 50 * 2;
  const std::size_t at = first.size();
  float last = 1.0f;
  for (std::size_t i = 0; i < glide; i += 2) {
    if (std::fabs(plain[at + i]) < 0.05f) continue;  // a ratio near a zero crossing says little
    const float ratio = after[i] / plain[at + i];
    EXPECT_LE(ratio, last + 1e-4f) << "the gain only falls";
    EXPECT_GE(ratio, 0.5f - 1e-3f);
    last = ratio;
  }
  const std::vector<float> rest(after.begin() + glide, after.end());
  const std::vector<float> plain_rest(plain.begin() + at + glide, plain.end());
  EXPECT_NEAR(PeakDb(rest) - PeakDb(plain_rest), -6.0, 0.01);
  ASSERT_EQ(shell_.spoken.size(), 1u);
  EXPECT_EQ(shell_.spoken.back(), "Loudness levelling on");
  loudness::ToggleLevelling();
  EXPECT_EQ(shell_.spoken.back(), "Loudness levelling off");
}

TEST_F(LevellerTest, AFileThatCannotBeMeasuredPlaysAtThePreamp) {
  loudness::Settings().LoudnessPreamp = -3;
  const std::vector<float> plain = [&] {
    loudness::SetLevelling(false);
    return ReadAll(Source(F("loud.flac")), kRate);
  }();
  loudness::SetLevelling(true);
  // Silence has no integrated loudness: nothing is stored.
  const audio::HSTREAM silent = Source(F("silence.wav"));
  ASSERT_TRUE(WaitMeasured());
  audio::StreamFree(silent);
  EXPECT_EQ(Rows(db(), "SELECT count(*) FROM loudness;"), std::vector<std::string>{"0"});
  // While a file is measured it plays at the pre-amp.
  const std::vector<float> first = ReadAll(Source(F("loud.flac")), kRate / 10);
  EXPECT_NEAR(first[1000] / plain[1000], std::pow(10.0, -3.0 / 20), 1e-4);
  ASSERT_TRUE(WaitMeasured());
}

}  // namespace

// Skipping silence on a decoding stream: spoken phrases with 2 s pauses between them play shorter
// by what the pauses lose, the first 50 ms of every phrase pass bit for bit, a speaker 30 dB
// quieter loses the same pauses, positions and seeks stay in the file's frames, switching off in
// the middle of a pause loses nothing, and a tempo stream at +50 % plays the shortened programme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio.h"
#include "media.h"

using namespace audio;
using testsupport::TempDir;

namespace {

constexpr DWORD kDecode = STREAM_DECODE | SAMPLE_FLOAT;
constexpr DWORD kFail = static_cast<DWORD>(-1);
constexpr int kRate = 22050;  // espeak-ng's
constexpr double kGap = 2.0;
constexpr DWORD kThresholdMs = 500;
constexpr double kQuietDb = -30.0;
const char* const kPhrases[] = {"Silence is golden", "Five fish flee fast", "Thin spoons pop",
                                "Seven sheep sleep", "Pick up the pace"};
constexpr int kPhraseCount = 5;

std::vector<float> Pull(HSTREAM h, std::int64_t max_frames = -1) {
  std::vector<float> all, buf(2048);
  while (max_frames < 0 || static_cast<std::int64_t>(all.size()) < max_frames) {
    std::size_t want = buf.size();
    if (max_frames >= 0)
      want = std::min<std::size_t>(want, static_cast<std::size_t>(max_frames) - all.size());
    const DWORD got = ChannelGetData(h, buf.data(), static_cast<DWORD>(want * sizeof(float)));
    if (got == kFail || got == 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got / sizeof(float));
  }
  return all;
}

void WriteFloatWav(const std::string& path, const std::vector<float>& x) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(x.size() * sizeof(float));
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(32);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(x.data()), bytes);
}

// The speech, its phrases' first frames, and the same 30 dB quieter.
struct Programme {
  std::string path, quiet_path;
  std::vector<float> samples;
  std::vector<std::int64_t> onsets;
};

class SilenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testsupport::Run("command -v espeak-ng >/dev/null") != 0) return;
    dir_ = new TempDir;
    prog_ = new Programme;
    ASSERT_TRUE(Init(0, 44100, 0));
    std::uint32_t noise = 12345;
    auto add_gap = [&] {
      // A room's faint hiss, about 65 dB under the speech.
      for (int i = 0; i < static_cast<int>(kGap * kRate); ++i) {
        noise = noise * 1664525u + 1013904223u;
        prog_->samples.push_back((static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.002f);
      }
    };
    for (int i = 0; i < kPhraseCount; ++i) {
      const std::string wav = dir_->file("phrase" + std::to_string(i) + ".wav");
      ASSERT_EQ(testsupport::Run("espeak-ng -w '" + wav + "' '" + kPhrases[i] + "'"), 0);
      HSTREAM h = StreamCreateFile(wav, 0, 0, kDecode);
      ASSERT_NE(h, 0u);
      std::vector<float> s = Pull(h);
      StreamFree(h);
      // espeak's own silence around the phrase goes: the pauses are exactly the gaps.
      auto loud = [](float v) { return std::fabs(v) > 1e-3f; };
      const auto first = std::find_if(s.begin(), s.end(), loud);
      const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
      ASSERT_LT(first, last);
      if (i > 0) add_gap();
      prog_->onsets.push_back(static_cast<std::int64_t>(prog_->samples.size()));
      prog_->samples.insert(prog_->samples.end(), first, last);
    }
    prog_->path = dir_->file("speech.wav");
    WriteFloatWav(prog_->path, prog_->samples);
    std::vector<float> quiet = prog_->samples;
    const float g = static_cast<float>(std::pow(10.0, kQuietDb / 20.0));
    for (float& v : quiet) v *= g;
    prog_->quiet_path = dir_->file("quiet.wav");
    WriteFloatWav(prog_->quiet_path, quiet);
  }
  static void TearDownTestSuite() {
    if (prog_) Free();
    delete prog_;
    delete dir_;
    prog_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!prog_) GTEST_SKIP() << "espeak-ng is not installed";
  }

  static HSTREAM Open(const std::string& path, DWORD threshold = kThresholdMs) {
    HSTREAM h = StreamCreateFile(path, 0, 0, kDecode);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(StreamSetSilenceSkip(h, threshold));
    return h;
  }
  // Where the `n` frames of the file at `at` occur in `out`, bit for bit, searched around
  // `expect`; -1 when nowhere.
  static std::int64_t Find(const std::vector<float>& out, const std::vector<float>& in,
                           std::int64_t at, std::int64_t n, std::int64_t expect) {
    const std::int64_t lo = std::max<std::int64_t>(0, expect - kRate / 2);
    const std::int64_t hi =
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()) - n, expect + kRate / 2);
    for (std::int64_t j = lo; j <= hi; ++j) {
      if (std::memcmp(&out[j], &in[at], static_cast<std::size_t>(n) * sizeof(float)) == 0) return j;
    }
    return -1;
  }

  static TempDir* dir_;
  static Programme* prog_;
};
TempDir* SilenceTest::dir_ = nullptr;
Programme* SilenceTest::prog_ = nullptr;

// What each 2 s pause should lose at a 500 ms threshold.
constexpr double kLossPerGap = kGap - kThresholdMs / 1000.0;

TEST_F(SilenceTest, PausesShortenAndPhrasesPassUntouched) {
  const auto file_frames = static_cast<std::int64_t>(prog_->samples.size());
  struct Case {
    const char* name;
    std::string path;
    float gain;
  };
  const Case cases[] = {
      {"normal", prog_->path, 1.0f},
      {"30 dB quieter", prog_->quiet_path, static_cast<float>(std::pow(10.0, kQuietDb / 20.0))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> in = prog_->samples;
    for (float& v : in) v *= c.gain;

    HSTREAM off = StreamCreateFile(c.path, 0, 0, kDecode);
    EXPECT_EQ(static_cast<std::int64_t>(Pull(off).size()), file_frames);
    StreamFree(off);

    HSTREAM h = Open(c.path);
    const std::vector<float> out = Pull(h);
    const double saved =
        static_cast<double>(file_frames - static_cast<std::int64_t>(out.size())) / kRate;
    const double expected = (kPhraseCount - 1) * kLossPerGap;
    std::printf("%s: %.3f s of %.3f s played, saved %.3f s (expected %.3f s)\n", c.name,
                static_cast<double>(out.size()) / kRate, static_cast<double>(file_frames) / kRate,
                saved, expected);
    EXPECT_NEAR(saved, expected, expected * 0.05);
    EXPECT_NEAR(StreamGetSilenceSkipped(h), saved, 1e-9);
    // At its end the stream stands at the file's end, and its length is the file's.
    EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), static_cast<QWORD>(file_frames) * sizeof(float));
    EXPECT_EQ(ChannelGetLength(h, POS_BYTE), static_cast<QWORD>(file_frames) * sizeof(float));
    StreamFree(h);

    // Each phrase's first 50 ms are in the output bit for bit, at the place the cuts before it
    // leave for it.
    const std::int64_t n = kRate / 20;
    for (int i = 0; i < kPhraseCount; ++i) {
      const std::int64_t onset = prog_->onsets[static_cast<std::size_t>(i)];
      const auto expect = static_cast<std::int64_t>(onset - i * kLossPerGap * kRate);
      const std::int64_t at = Find(out, in, onset, n, expect);
      EXPECT_GE(at, 0) << "phrase " << i << " clipped";
      if (i == 0) EXPECT_EQ(at, onset);
    }
  }
}

TEST_F(SilenceTest, PositionsAndSeeksStayInTheFilesFrames) {
  // Through a tempo stream, as playback reads it: after the output up to a phrase's start, the
  // position is that phrase's start in the file.
  HSTREAM src = Open(prog_->path);
  HSTREAM tempo = TempoCreate(src, kDecode | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u);
  const std::vector<float> out = Pull(tempo);
  ASSERT_EQ(ChannelSetPosition(tempo, 0, POS_BYTE), true);
  const std::int64_t n = kRate / 20;
  for (int i = 1; i < kPhraseCount; ++i) {
    const std::int64_t onset = prog_->onsets[static_cast<std::size_t>(i)];
    const std::int64_t at = Find(out, prog_->samples, onset, n,
                                 static_cast<std::int64_t>(onset - i * kLossPerGap * kRate));
    ASSERT_GE(at, 0);
    ASSERT_TRUE(ChannelSetPosition(tempo, 0, POS_BYTE));
    Pull(tempo, at);
    EXPECT_EQ(ChannelGetPosition(tempo, POS_BYTE), static_cast<QWORD>(onset) * sizeof(float))
        << "phrase " << i;
  }
  // A seek to a phrase in the file lands on it; one into a cut pause, where the pause's halves
  // meet.
  const std::int64_t third = prog_->onsets[2];
  ASSERT_TRUE(ChannelSetPosition(tempo, static_cast<QWORD>(third) * sizeof(float), POS_BYTE));
  EXPECT_EQ(ChannelGetPosition(tempo, POS_BYTE), static_cast<QWORD>(third) * sizeof(float));
  std::vector<float> heard = Pull(tempo, n);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(std::memcmp(heard.data(), &prog_->samples[third], n * sizeof(float)), 0);
  const std::int64_t mid_gap = prog_->onsets[2] - static_cast<std::int64_t>(kGap * kRate / 2);
  ASSERT_TRUE(ChannelSetPosition(tempo, static_cast<QWORD>(mid_gap) * sizeof(float), POS_BYTE));
  const double pos = static_cast<double>(ChannelGetPosition(tempo, POS_BYTE) / sizeof(float));
  EXPECT_GE(pos, static_cast<double>(mid_gap));
  EXPECT_LE(pos, static_cast<double>(third));
  EXPECT_EQ(ChannelGetLength(tempo, POS_BYTE), prog_->samples.size() * sizeof(float));
  StreamFree(tempo);
}

TEST_F(SilenceTest, SwitchingOffInAPauseLosesNothing) {
  // Off in the middle of the second pause: what was cut so far plus what is delivered is the file.
  HSTREAM h = Open(prog_->path);
  const std::int64_t mid = prog_->onsets[1] + static_cast<std::int64_t>(0.3 * kRate);
  std::vector<float> out = Pull(h, mid - static_cast<std::int64_t>(kLossPerGap * kRate));
  ASSERT_TRUE(StreamSetSilenceSkip(h, 0));
  const std::vector<float> rest = Pull(h);
  out.insert(out.end(), rest.begin(), rest.end());
  const double skipped = StreamGetSilenceSkipped(h);
  EXPECT_NEAR(skipped, kLossPerGap, kLossPerGap * 0.05);
  EXPECT_EQ(static_cast<std::int64_t>(out.size()) + std::llround(skipped * kRate),
            static_cast<std::int64_t>(prog_->samples.size()));
  // The phrases after the switch are where they are in the file, less the one cut made.
  const std::int64_t cut = std::llround(skipped * kRate);
  for (int i = 2; i < kPhraseCount; ++i) {
    const std::int64_t onset = prog_->onsets[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::memcmp(&out[onset - cut], &prog_->samples[onset], kRate / 20 * sizeof(float)),
              0);
  }
  // Errors: not a decoding stream, a threshold out of range, no stage yet.
  EXPECT_FALSE(StreamSetSilenceSkip(h, 5));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  StreamFree(h);
  HSTREAM plain = StreamCreateFile(prog_->path, 0, 0, kDecode);
  EXPECT_EQ(StreamGetSilenceSkipped(plain), 0.0);
  StreamFree(plain);
  EXPECT_EQ(StreamGetSilenceSkipped(0), -1.0);
}

TEST_F(SilenceTest, TempoStreamPlaysTheShortenedProgramme) {
  HSTREAM src = Open(prog_->path);
  HSTREAM tempo = TempoCreate(src, kDecode | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 50.0f));
  const double played = static_cast<double>(Pull(tempo).size()) / kRate;
  const double saved = (kPhraseCount - 1) * kLossPerGap;
  const double expected = (static_cast<double>(prog_->samples.size()) / kRate - saved) / 1.5;
  std::printf("tempo +50%%: %.3f s played, expected %.3f s\n", played, expected);
  EXPECT_NEAR(played, expected, expected * 0.05);
  StreamFree(tempo);
}

}  // namespace

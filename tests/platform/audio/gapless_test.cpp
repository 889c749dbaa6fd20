// Gapless playback in the audio layer: a continuous sine split into files and played as queued
// parts of one tempo stream comes out as one sine, with no sample of silence and no step at the
// joins, through identity and through tempo +50 %; and on a played stream, SYNC_JOIN, positions
// and lengths follow the part being heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "media.h"

using namespace audio;
using testsupport::TempDir;

namespace {

constexpr int kRate = 44100;
constexpr DWORD kDecode = STREAM_DECODE | SAMPLE_FLOAT;
constexpr double kSeconds = 2.0;
constexpr double kFreq = 997;  // never a whole number of cycles in a part
constexpr double kAmplitude = 0.125;  // ffmpeg's sine source

TempDir* g_dir = nullptr;

// Cuts [first, first + count) samples of the whole sine into `path`, encoded as `codec` says;
// codec "lame" encodes with the LAME encoder itself, which writes the exact delay and padding
// into its tag (ffmpeg's MP3 muxer may count a frame of padding as sound).
bool CutPart(const std::string& whole, const std::string& path, long first, long count,
             const std::string& codec) {
  const bool lame = codec == "lame";
  const std::string cut = lame ? path + ".wav" : path;
  const std::string cmd = "ffmpeg -v error -y -i '" + whole + "' -af atrim=start_sample=" +
                          std::to_string(first) + ":end_sample=" + std::to_string(first + count) +
                          ",asetpts=N/SR/TB " + (lame ? "-c:a pcm_s16le" : codec) + " '" + cut + "'";
  if (testsupport::Run(cmd) != 0) return false;
  return !lame || testsupport::Run("lame --silent -b 320 '" + cut + "' '" + path + "'") == 0;
}

// The whole sine split into `parts` files of unequal length, of one format. Opus codes at
// 48 kHz: its parts are cut from a sine of that rate, so no resampling at the encoder blurs
// their edges.
int RateOf(const std::string& ext) { return ext == "opus" ? 48000 : kRate; }
std::vector<std::string> SplitSine(const std::string& ext, const std::string& codec, int parts) {
  const int rate = RateOf(ext);
  const std::string whole = g_dir->file(rate == kRate ? "whole.wav" : "whole48.wav");
  const long total = static_cast<long>(kSeconds * rate);
  std::vector<std::string> files;
  long at = 0;
  for (int i = 0; i < parts; ++i) {
    // Unequal parts, none a multiple of a codec's frame.
    long count = i + 1 == parts ? total - at : total / parts + 777 * (i % 2 == 0 ? 1 : -1) + 13 * i;
    const std::string path = g_dir->file(ext + "_" + std::to_string(parts) + "_" + std::to_string(i) + "." + ext);
    if (!CutPart(whole, path, at, count, codec)) return {};
    files.push_back(path);
    at += count;
  }
  return files;
}

HSTREAM OpenDecode(const std::string& path) {
  return StreamCreateFile(path, 0, 0, kDecode);
}

// Pulls a decoding tempo stream made of `files` to its end, queueing each next file as soon as
// the one before is being read (as the player does while the current item plays).
std::vector<float> PlayJoined(const std::vector<std::string>& files, float tempo) {
  HSTREAM first = OpenDecode(files[0]);
  EXPECT_NE(first, 0u) << files[0];
  HSTREAM out = TempoCreate(first, kDecode | FX_FREESOURCE);
  EXPECT_NE(out, 0u);
  ChannelSetAttribute(out, ATTRIB_TEMPO, tempo);
  std::vector<float> all, buf(2 * 1024);
  std::size_t next = 1;
  for (;;) {
    if (next < files.size()) {
      HSTREAM h = OpenDecode(files[next]);
      if (TempoQueueNext(out, h)) {
        ++next;
      } else {
        EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
        StreamFree(h);
      }
    }
    DWORD got = ChannelGetData(out, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
    if (got == static_cast<DWORD>(-1)) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got / sizeof(float));
  }
  EXPECT_EQ(next, files.size()) << "every part was queued before the end";
  StreamFree(out);
  return all;
}

std::vector<float> PlayWhole(const std::string& path, float tempo) {
  return PlayJoined({path}, tempo);
}

// The longest run of samples (first channel) closer to zero than the sine ever stays for two
// samples in a row: a quarter of its largest step from one sample to the next.
int LongestNearSilence(const std::vector<float>& s, int rate) {
  const double threshold = 0.25 * kAmplitude * 2 * M_PI * kFreq / rate;
  int run = 0, longest = 0;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    run = std::fabs(s[i]) < threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The largest step from the sine's own course (first channel): |x[n] - 2 cos(w) x[n-1] + x[n-2]|
// is zero for a pure sine of angular step w, so any gap, click or repeated stretch shows.
double LargestStep(const std::vector<float>& s, double freq, int rate) {
  const double k = 2 * std::cos(2 * M_PI * freq / rate);
  double worst = 0;
  // The first and last 20 ms hold the encoders' own fades; the joins are well inside.
  const std::size_t margin = rate / 50;
  const std::size_t frames = s.size() / 2;
  for (std::size_t n = margin; n + margin < frames; ++n) {
    worst = std::max(worst, std::fabs(s[2 * n] - k * s[2 * (n - 1)] + s[2 * (n - 2)]));
  }
  return worst;
}

class GaplessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = new TempDir;
    ASSERT_TRUE(testsupport::MakeSine(g_dir->file("whole.wav"), kFreq, kSeconds, kRate, 2, "-c:a pcm_f32le"));
    ASSERT_TRUE(testsupport::MakeSine(g_dir->file("whole48.wav"), kFreq, kSeconds, 48000, 2, "-c:a pcm_f32le"));
  }
  static void TearDownTestSuite() {
    delete g_dir;
    g_dir = nullptr;
  }
};

// Lossless parts join into exactly the whole file's samples, for 2 to 5 parts, as they are and
// through tempo +50 % (the same input gives the tempo processing the same output).
TEST_F(GaplessTest, LosslessPartsJoinIntoTheWholeSampleForSample) {
  struct Case {
    const char* ext;
    const char* codec;
  };
  for (const Case& c : {Case{"wav", "-c:a pcm_f32le"}, Case{"flac", "-c:a flac -sample_fmt s32"}}) {
    const std::string reference = std::string(c.ext) == "wav" ? g_dir->file("whole.wav") : [&] {
      const std::string p = g_dir->file("whole.flac");
      EXPECT_TRUE(CutPart(g_dir->file("whole.wav"), p, 0, long(kSeconds * kRate), c.codec));
      return p;
    }();
    for (float tempo : {0.0f, 50.0f}) {
      const std::vector<float> whole = PlayWhole(reference, tempo);
      for (int parts = 2; parts <= 5; parts += tempo == 0 ? 1 : 3) {
        SCOPED_TRACE(std::string(c.ext) + " in " + std::to_string(parts) + " parts, tempo " +
                     std::to_string(tempo));
        const std::vector<std::string> files = SplitSine(c.ext, c.codec, parts);
        ASSERT_EQ(files.size(), static_cast<std::size_t>(parts));
        const std::vector<float> joined = PlayJoined(files, tempo);
        ASSERT_EQ(joined.size(), whole.size());
        EXPECT_TRUE(joined == whole) << "the joined parts differ from the whole";
      }
    }
  }
}

// Lossy parts, each encoded on its own: the decoder drops each file's encoder delay and padding
// (the LAME tag of MP3, Opus pre-skip and end trimming), and the parts are played back to back:
// the joined output is exactly the parts decoded one by one and laid end to end, with no sample
// of silence anywhere. Through tempo +50 % the joins show no step beyond what the codec gives
// at a part's edges anyway (measured on the parts played one after another without tempo).
TEST_F(GaplessTest, LossyPartsJoinWithoutSilenceOrStep) {
  struct Case {
    const char* ext;
    const char* codec;
  };
  for (const Case& c : {Case{"mp3", "lame"}, Case{"opus", "-c:a libopus -b:a 192k"}}) {
    const int rate = RateOf(c.ext);
    for (int parts : {2, 5}) {
      SCOPED_TRACE(std::string(c.ext) + " in " + std::to_string(parts) + " parts");
      const std::vector<std::string> files = SplitSine(c.ext, c.codec, parts);
      ASSERT_EQ(files.size(), static_cast<std::size_t>(parts));
      std::vector<float> laid;
      for (const std::string& f : files) {
        const std::vector<float> one = PlayWhole(f, 0);
        laid.insert(laid.end(), one.begin(), one.end());
      }
      EXPECT_NEAR(laid.size() / 2.0, kSeconds * rate, 1) << "each part decodes to its own length";
      const std::vector<float> joined = PlayJoined(files, 0);
      EXPECT_TRUE(joined == laid) << "the joined parts differ from the parts laid end to end";
      EXPECT_LE(LongestNearSilence(joined, rate), 1);
      const double edges = LargestStep(joined, kFreq, rate);
      const std::vector<float> faster = PlayJoined(files, 50);
      EXPECT_NEAR(faster.size() / 2.0, laid.size() / 2.0 / 1.5, rate / 100.0);
      EXPECT_LE(LongestNearSilence(faster, rate), 1);
      const double step = LargestStep(faster, kFreq, rate);
      EXPECT_LT(step, std::max(1.5 * edges, 0.004)) << "step at the edges " << edges << ", at +50 % " << step;
      RecordProperty(std::string(c.ext) + "_" + std::to_string(parts) + "_steps",
                     std::to_string(edges) + " " + std::to_string(step));
    }
  }
}

TEST_F(GaplessTest, QueueingRefusesWhatCannotJoin) {
  const std::vector<std::string> files = SplitSine("wav", "-c:a pcm_f32le", 2);
  ASSERT_EQ(files.size(), 2u);
  ASSERT_TRUE(testsupport::MakeSine(g_dir->file("other_rate.wav"), kFreq, 0.5, 48000, 2));
  HSTREAM out = TempoCreate(OpenDecode(files[0]), kDecode | FX_FREESOURCE);
  ASSERT_NE(out, 0u);
  HSTREAM other = OpenDecode(g_dir->file("other_rate.wav"));
  EXPECT_FALSE(TempoQueueNext(out, other));
  EXPECT_EQ(ErrorGetCode(), ERROR_FORMAT);
  StreamFree(other);
  EXPECT_FALSE(TempoQueueNext(out, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  HSTREAM second = OpenDecode(files[1]);
  ASSERT_TRUE(TempoQueueNext(out, second));
  HSTREAM third = OpenDecode(files[1]);
  EXPECT_FALSE(TempoQueueNext(out, third));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  StreamFree(third);
  // Taken back before reading reached it: the stream frees it.
  EXPECT_TRUE(TempoQueueNext(out, 0));
  EXPECT_EQ(ChannelGetLength(second, POS_BYTE), static_cast<QWORD>(-1));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  // A decoding stream that is not a tempo stream has no parts.
  HSTREAM plain = OpenDecode(files[1]);
  EXPECT_FALSE(TempoQueueNext(plain, OpenDecode(files[0])));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  StreamFree(plain);
  StreamFree(out);
}

// ---- Played on the no-sound device (real time) -------------------------------------------------

struct Joins {
  std::mutex mutex;
  std::vector<DWORD> parts;
  std::atomic<int> ends{0};
};

void OnJoin(HSYNC, DWORD, DWORD data, void* user) {
  auto* j = static_cast<Joins*>(user);
  std::lock_guard lock(j->mutex);
  j->parts.push_back(data);
}
void OnEnd(HSYNC, DWORD, DWORD, void* user) { ++static_cast<Joins*>(user)->ends; }

template <typename P>
bool WaitFor(P pred, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

double Seconds(HSTREAM h, QWORD bytes) { return ChannelBytes2Seconds(h, bytes); }

class PlayedGaplessTest : public GaplessTest {
 protected:
  void SetUp() override { ASSERT_TRUE(Init(0, kRate)); }
  void TearDown() override { Free(); }
};

TEST_F(PlayedGaplessTest, PartsAreToldAsTheyAreHeardAndPositionsFollowThem) {
  const std::vector<std::string> files = SplitSine("wav", "-c:a pcm_f32le", 3);
  ASSERT_EQ(files.size(), 3u);
  HSTREAM first = OpenDecode(files[0]);
  HSTREAM out = TempoCreate(first, FX_FREESOURCE);
  ASSERT_NE(out, 0u);
  Joins joins;
  ASSERT_NE(ChannelSetSync(out, SYNC_JOIN, 0, OnJoin, &joins), 0u);
  ASSERT_NE(ChannelSetSync(out, SYNC_END, 0, OnEnd, &joins), 0u);
  const double first_length = Seconds(out, ChannelGetLength(out, POS_BYTE));
  HSTREAM second = OpenDecode(files[1]);
  const double second_length = Seconds(second, ChannelGetLength(second, POS_BYTE));
  ASSERT_TRUE(TempoQueueNext(out, second));
  // Start near the end of the first part: the join is a quarter second away.
  ASSERT_TRUE(ChannelSetPosition(out, ChannelSeconds2Bytes(out, first_length - 0.25), POS_BYTE));
  ASSERT_TRUE(ChannelPlay(out, false));
  ASSERT_TRUE(WaitFor([&] { std::lock_guard l(joins.mutex); return !joins.parts.empty(); }, 3000));
  {
    std::lock_guard l(joins.mutex);
    EXPECT_EQ(joins.parts[0], second);
  }
  // What is heard now is the second part, from its start.
  const double at = Seconds(out, ChannelGetPosition(out, POS_BYTE));
  EXPECT_GE(at, 0.0);
  EXPECT_LT(at, 0.15);
  EXPECT_NEAR(Seconds(out, ChannelGetLength(out, POS_BYTE)), second_length, 0.001);
  // Queueing the third frees the first; a seek is within the part heard.
  HSTREAM third = OpenDecode(files[2]);
  ASSERT_TRUE(TempoQueueNext(out, third)) << ErrorGetCode();
  EXPECT_EQ(ChannelGetLength(first, POS_BYTE), static_cast<QWORD>(-1)) << "the first part is freed";
  ASSERT_TRUE(ChannelSetPosition(out, ChannelSeconds2Bytes(out, second_length - 0.3), POS_BYTE));
  EXPECT_NEAR(Seconds(out, ChannelGetPosition(out, POS_BYTE)), second_length - 0.3, 0.02);
  ASSERT_TRUE(WaitFor([&] { std::lock_guard l(joins.mutex); return joins.parts.size() >= 2; }, 3000));
  {
    std::lock_guard l(joins.mutex);
    EXPECT_EQ(joins.parts[1], third);
  }
  EXPECT_EQ(joins.ends.load(), 0) << "the end comes only after the last part";
  // The end of the last part is the stream's end.
  const double third_length = Seconds(out, ChannelGetLength(out, POS_BYTE));
  ASSERT_TRUE(ChannelSetPosition(out, ChannelSeconds2Bytes(out, third_length - 0.1), POS_BYTE));
  ASSERT_TRUE(WaitFor([&] { return joins.ends.load() == 1; }, 3000));
  {
    std::lock_guard l(joins.mutex);
    EXPECT_EQ(joins.parts.size(), 2u);
  }
  StreamFree(out);
  EXPECT_EQ(ChannelGetLength(third, POS_BYTE), static_cast<QWORD>(-1)) << "freed with the stream";
}

// A seek to the very end of the part heard goes on into the queued part, and is told.
TEST_F(PlayedGaplessTest, SeekToTheEndOfThePartHeardMovesIntoTheNext) {
  const std::vector<std::string> files = SplitSine("wav", "-c:a pcm_f32le", 2);
  HSTREAM out = TempoCreate(OpenDecode(files[0]), FX_FREESOURCE);
  Joins joins;
  ChannelSetSync(out, SYNC_JOIN, 0, OnJoin, &joins);
  HSTREAM second = OpenDecode(files[1]);
  ASSERT_TRUE(TempoQueueNext(out, second));
  ASSERT_TRUE(ChannelPlay(out, false));
  ASSERT_TRUE(ChannelSetPosition(out, ChannelGetLength(out, POS_BYTE), POS_BYTE));
  ASSERT_TRUE(WaitFor([&] { std::lock_guard l(joins.mutex); return joins.parts.size() == 1; }, 2000));
  EXPECT_LT(Seconds(out, ChannelGetPosition(out, POS_BYTE)), 0.3);
  StreamFree(out);
}

}  // namespace

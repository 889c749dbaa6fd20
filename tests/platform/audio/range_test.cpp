// A decoding stream confined to a range (a CUE sheet's track): ranges laid end to end give the
// whole file sample for sample, also when joined without a gap under one tempo stream; positions,
// lengths, seeks and chapters count from the range's start; the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio.h"
#include "media.h"

using namespace audio;
using testsupport::TempDir;

namespace {

constexpr DWORD kDecode = STREAM_DECODE | SAMPLE_FLOAT;
constexpr int kRate = 44100;
constexpr DWORD kFail = static_cast<DWORD>(-1);

std::vector<float> PullAll(HSTREAM h) {
  std::vector<float> all, buf(4096);
  for (;;) {
    DWORD got = ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
    if (got == kFail) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got / sizeof(float));
  }
  return all;
}

HSTREAM OpenRange(const std::string& path, double start, double end) {
  HSTREAM h = StreamCreateFile(path, 0, 0, kDecode);
  EXPECT_NE(h, 0u) << path;
  EXPECT_TRUE(StreamSetRange(h, start, end)) << start << " " << end << " " << ErrorGetCode();
  return h;
}

class RangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A noise-like signal, so a sample out of place cannot pass for its neighbour.
    for (const char* name : {"album.wav", "album.flac"}) {
      ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=3:c=pink:r=44100:a=0.3' "
                                 "-ac 2 -c:a " +
                                 std::string(name[6] == 'w' ? "pcm_s16le" : "flac") + " '" +
                                 dir_->file(name) + "'"),
                0);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* RangeTest::dir_ = nullptr;

// Track starts as a sheet gives them (frames of 1/75 s), the last track to the end of the file.
const std::vector<double> kStarts = {0, 61.0 / 75, 1.0 + 17.0 / 75, 2.0 + 74.0 / 75};

TEST_F(RangeTest, TracksLaidEndToEndAreTheWholeFile) {
  for (const char* name : {"album.wav", "album.flac"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_->file(name);
    HSTREAM whole_h = StreamCreateFile(path, 0, 0, kDecode);
    const std::vector<float> whole = PullAll(whole_h);
    StreamFree(whole_h);
    ASSERT_EQ(whole.size(), 3u * kRate * 2);

    std::vector<float> joined;
    for (std::size_t i = 0; i < kStarts.size(); ++i) {
      const double end = i + 1 < kStarts.size() ? kStarts[i + 1] : 0;
      HSTREAM h = OpenRange(path, kStarts[i], end);
      const QWORD expected_frames =
          static_cast<QWORD>(std::llround((end > 0 ? end : 3.0) * kRate) - std::llround(kStarts[i] * kRate));
      EXPECT_EQ(ChannelGetLength(h, POS_BYTE), expected_frames * 2 * sizeof(float));
      EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 0u);
      const std::vector<float> part = PullAll(h);
      EXPECT_EQ(part.size(), expected_frames * 2);
      joined.insert(joined.end(), part.begin(), part.end());
      StreamFree(h);
    }
    EXPECT_TRUE(joined == whole);

    // The same tracks queued one after another under a tempo stream: one gapless file again.
    HSTREAM out = TempoCreate(OpenRange(path, kStarts[0], kStarts[1]), kDecode | FX_FREESOURCE);
    std::vector<float> played, buf(2048);
    std::size_t next = 1;
    for (;;) {
      if (next < kStarts.size()) {
        const double end = next + 1 < kStarts.size() ? kStarts[next + 1] : 0;
        HSTREAM h = OpenRange(path, kStarts[next], end);
        if (TempoQueueNext(out, h)) {
          ++next;
        } else {
          StreamFree(h);
        }
      }
      DWORD got = ChannelGetData(out, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
      if (got == kFail) break;
      played.insert(played.end(), buf.begin(), buf.begin() + got / sizeof(float));
    }
    StreamFree(out);
    EXPECT_EQ(next, kStarts.size());
    ASSERT_EQ(played.size(), whole.size());
    EXPECT_TRUE(played == whole);
  }
}

TEST_F(RangeTest, SeeksAndPositionsStayInsideTheRange) {
  const std::string path = dir_->file("album.flac");
  HSTREAM whole_h = StreamCreateFile(path, 0, 0, kDecode);
  const std::vector<float> whole = PullAll(whole_h);
  StreamFree(whole_h);

  HSTREAM h = OpenRange(path, 1.0, 2.0);
  EXPECT_DOUBLE_EQ(ChannelBytes2Seconds(h, ChannelGetLength(h, POS_BYTE)), 1.0);
  // A seek inside lands on the file's frame at start + offset.
  ASSERT_TRUE(ChannelSetPosition(h, ChannelSeconds2Bytes(h, 0.5), POS_BYTE));
  EXPECT_DOUBLE_EQ(ChannelBytes2Seconds(h, ChannelGetPosition(h, POS_BYTE)), 0.5);
  std::vector<float> buf(200);
  ASSERT_EQ(ChannelGetData(h, buf.data(), 800), 800u);
  const std::size_t at = static_cast<std::size_t>(1.5 * kRate) * 2;
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), whole.begin() + at));
  // To the end is allowed (the next read ends); past it is not.
  EXPECT_TRUE(ChannelSetPosition(h, ChannelGetLength(h, POS_BYTE), POS_BYTE));
  EXPECT_EQ(ChannelGetData(h, buf.data(), 800), kFail);
  EXPECT_FALSE(ChannelSetPosition(h, ChannelSeconds2Bytes(h, 1.01), POS_BYTE));
  EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
  StreamFree(h);
}

TEST_F(RangeTest, ChaptersInsideTheRangeCountFromItsStart) {
  TempDir dir;
  const std::string meta = dir.file("meta.txt");
  testsupport::WriteFileBytes(meta,
                              ";FFMETADATA1\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=One\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2500\ntitle=Two\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=4000\ntitle=Three\n");
  const std::string path = dir.file("book.mka");
  ASSERT_TRUE(testsupport::MakeSine(path, 440, 4.0, 8000, 1,
                                    "-i '" + meta + "' -map 0 -map_chapters 1 -c:a flac"));
  HSTREAM h = OpenRange(path, 1.0, 3.0);
  const std::vector<ChapterMark> marks = ChannelGetChapters(h);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].title, "Two");
  EXPECT_NEAR(marks[0].start, 0.5, 1e-9);
  EXPECT_NEAR(marks[0].end, 1.5, 1e-9);
  EXPECT_EQ(marks[1].title, "Three");
  EXPECT_NEAR(marks[1].end, 2.0, 1e-9);  // cut at the range's end
  StreamFree(h);
}

TEST_F(RangeTest, Errors) {
  const std::string path = dir_->file("album.wav");
  struct Case {
    const char* what;
    double start, end;
    int error;
  } cases[] = {
      {"start past the end", 3.5, 0, ERROR_POSITION},
      {"end before start", 2.0, 1.0, ERROR_POSITION},
      {"negative start", -1.0, 0, ERROR_POSITION},
  };
  for (const Case& c : cases) {
    HSTREAM h = StreamCreateFile(path, 0, 0, kDecode);
    EXPECT_FALSE(StreamSetRange(h, c.start, c.end)) << c.what;
    EXPECT_EQ(ErrorGetCode(), c.error) << c.what;
    StreamFree(h);
  }
  // An end past the file's is the file's end.
  HSTREAM h = StreamCreateFile(path, 0, 0, kDecode);
  ASSERT_TRUE(StreamSetRange(h, 2.0, 9.0));
  EXPECT_DOUBLE_EQ(ChannelBytes2Seconds(h, ChannelGetLength(h, POS_BYTE)), 1.0);
  // Once set, or once data was pulled, it cannot change.
  EXPECT_FALSE(StreamSetRange(h, 0.5, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  StreamFree(h);
  h = StreamCreateFile(path, 0, 0, kDecode);
  std::vector<float> buf(64);
  ChannelGetData(h, buf.data(), 256);
  EXPECT_FALSE(StreamSetRange(h, 0.5, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  StreamFree(h);
  // Only decoding streams.
  ASSERT_TRUE(Init(0, kRate));
  h = StreamCreateFile(path, 0, 0, SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(StreamSetRange(h, 0.5, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_DECODE);
  StreamFree(h);
  Free();
  EXPECT_FALSE(StreamSetRange(12345, 0, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

}  // namespace

// The container's chapter list through the public API: Matroska and MP4 chapters made here with
// ffmpeg, from a file and from a loopback HTTP server, the same list through a tempo stream, the
// error codes, the cap on absurd counts, and truncated MP4 files that open cleanly or fail with
// a code, never with a crash or a wild list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "audio.h"
#include "icy_server.h"
#include "media.h"

using namespace audio;
using testsupport::TempDir;

namespace {

constexpr DWORD kDecode = STREAM_DECODE | SAMPLE_FLOAT;

// An ffmetadata file with a chapter per (start ms, end ms, title); an empty title is left out.
std::string Metadata(const std::vector<std::tuple<int, int, std::string>>& chapters) {
  std::string text = ";FFMETADATA1\n";
  for (const auto& [start, end, title] : chapters) {
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(start) +
            "\nEND=" + std::to_string(end) + "\n";
    if (!title.empty()) text += "title=" + title + "\n";
  }
  return text;
}

// Makes `name` in `dir`: a mono sine of `seconds` with the chapters of `metadata`.
bool MakeWithChapters(const TempDir& dir, const std::string& name, double seconds,
                      const std::string& metadata, const std::string& codec) {
  const std::string meta = dir.file(name + ".txt");
  testsupport::WriteFileBytes(meta, metadata);
  return testsupport::MakeSine(dir.file(name), 440, seconds, 8000, 1,
                               "-i '" + meta + "' -map 0 -map_chapters 1 " + codec);
}

// What any chapter list must be: finite starts from 0 up, ascending, ends after starts.
void ExpectSane(const std::vector<ChapterMark>& marks) {
  EXPECT_LE(marks.size(), 10000u);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_TRUE(std::isfinite(marks[i].start) && marks[i].start >= 0) << i;
    EXPECT_TRUE(marks[i].end == -1 || marks[i].end >= marks[i].start) << i;
    if (i > 0) {
      EXPECT_LE(marks[i - 1].start, marks[i].start) << i;
    }
  }
}

class ChaptersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string three = Metadata(
        {{0, 2500, "  Opening  "}, {2500, 5000, ""}, {5000, 6000, "Ende \xC3\xBC"}});
    ASSERT_TRUE(MakeWithChapters(*dir_, "book.mka", 6.0, three, "-c:a libvorbis"));
    const std::string titled =
        Metadata({{0, 2500, "Opening"}, {2500, 5000, "Middle"}, {5000, 6000, "Ende \xC3\xBC"}});
    ASSERT_TRUE(MakeWithChapters(*dir_, "book.m4a", 6.0, titled, "-c:a aac"));
    ASSERT_TRUE(MakeWithChapters(*dir_, "faststart.m4a", 6.0, titled, "-c:a aac -movflags +faststart"));
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("plain.wav"), 440, 1.0, 8000, 1));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* ChaptersTest::dir_ = nullptr;

TEST_F(ChaptersTest, MatroskaChaptersAsTheContainerHoldsThem) {
  HSTREAM h = StreamCreateFile(dir_->file("book.mka"), 0, 0, kDecode);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  std::vector<ChapterMark> marks = ChannelGetChapters(h);
  EXPECT_EQ(ErrorGetCode(), ERROR_OK);
  ASSERT_EQ(marks.size(), 3u);
  const struct {
    double start, end;
    const char* title;
  } want[] = {{0, 2.5, "  Opening  "}, {2.5, 5, ""}, {5, 6, "Ende \xC3\xBC"}};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_NEAR(marks[i].start, want[i].start, 1e-6) << i;
    EXPECT_NEAR(marks[i].end, want[i].end, 1e-6) << i;
    EXPECT_EQ(marks[i].title, want[i].title) << i;  // untouched: trimming is the player's
  }

  // A tempo stream over it answers with its source's chapters.
  HSTREAM tempo = TempoCreate(h, kDecode | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u) << ErrorGetCode();
  std::vector<ChapterMark> through = ChannelGetChapters(tempo);
  ASSERT_EQ(through.size(), 3u);
  EXPECT_EQ(through[2].title, "Ende \xC3\xBC");
  EXPECT_NEAR(through[1].start, 2.5, 1e-6);
  EXPECT_TRUE(StreamFree(tempo));
}

TEST_F(ChaptersTest, Mp4ChaptersWhereverItsIndexLies) {
  for (const char* name : {"book.m4a", "faststart.m4a"}) {
    SCOPED_TRACE(name);
    HSTREAM h = StreamCreateFile(dir_->file(name), 0, 0, kDecode);
    ASSERT_NE(h, 0u) << ErrorGetCode();
    std::vector<ChapterMark> marks = ChannelGetChapters(h);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[1].title, "Middle");
    // As the container counts them: the AAC priming before the first frame moves nothing.
    EXPECT_NEAR(marks[0].start, 0.0, 1e-6);
    EXPECT_NEAR(marks[1].start, 2.5, 1e-6);
    EXPECT_NEAR(marks[2].start, 5.0, 1e-6);
    StreamFree(h);
  }
}

// A network file's chapters, its index before or after the audio (the decoder reads the index
// at the end through a range request).
TEST_F(ChaptersTest, NetworkFilesGiveTheirChapters) {
  testsupport::IcyServer server;
  ASSERT_TRUE(server.ok());
  for (const char* name : {"book.m4a", "faststart.m4a", "book.mka"}) {
    SCOPED_TRACE(name);
    const std::string bytes = testsupport::ReadFileText(dir_->file(name));
    server.SetRoute(std::string("/") + name, testsupport::HttpAnswer(bytes, "application/octet-stream"));
    HSTREAM h = StreamCreateURL(server.Url(std::string("/") + name), 0, kDecode);
    ASSERT_NE(h, 0u) << ErrorGetCode();
    std::vector<ChapterMark> marks = ChannelGetChapters(h);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_NEAR(marks[2].start, 5.0, 1e-6);
    EXPECT_EQ(marks[2].title, "Ende \xC3\xBC");
    EXPECT_TRUE(StreamFree(h));
  }
}

TEST_F(ChaptersTest, NoChaptersAndBadHandlesGiveTheirCodes) {
  HSTREAM h = StreamCreateFile(dir_->file("plain.wav"), 0, 0, kDecode);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(ChannelGetChapters(h).empty());
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  StreamFree(h);
  EXPECT_TRUE(ChannelGetChapters(h).empty());
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_TRUE(ChannelGetChapters(0).empty());
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

TEST_F(ChaptersTest, AnAbsurdChapterCountIsCapped) {
  std::vector<std::tuple<int, int, std::string>> many;
  for (int i = 0; i < 10050; ++i) many.emplace_back(i, i + 1, "c" + std::to_string(i));
  ASSERT_TRUE(MakeWithChapters(*dir_, "many.mka", 11.0, Metadata(many), "-c:a libvorbis"));
  HSTREAM h = StreamCreateFile(dir_->file("many.mka"), 0, 0, kDecode);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  std::vector<ChapterMark> marks = ChannelGetChapters(h);
  ASSERT_EQ(marks.size(), 10000u);
  ExpectSane(marks);
  EXPECT_EQ(marks.back().title, "c9999");
  StreamFree(h);
}

// Cut at many points (index before or after the audio): the file opens and decodes to its end
// with a sane list, or fails with a code.
TEST_F(ChaptersTest, TruncatedMp4sOpenOrFailCleanly) {
  std::vector<std::string> sources = {dir_->file("book.m4a"), dir_->file("faststart.m4a")};
  const std::string corpus = testsupport::CorpusDir();
  if (!corpus.empty()) {
    for (const char* name : {"auphonic.m4a", "ap-nero-chapters.m4a", "hindenburg-journalist-pro.m4a"}) {
      sources.push_back(corpus + "/tags/" + name);
    }
  } else {
    std::printf("shared corpus not present: truncating the made files only\n");
  }
  int opened = 0, failed = 0;
  for (const std::string& source : sources) {
    const std::vector<char> bytes = testsupport::ReadFileBytes(source);
    ASSERT_FALSE(bytes.empty()) << source;
    for (double fraction : {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97, 0.995}) {
      SCOPED_TRACE(source + " cut at " + std::to_string(fraction));
      const std::string cut = dir_->file("cut.m4a");
      testsupport::WriteFileBytes(cut, std::string(bytes.begin(), bytes.begin() + std::size_t(bytes.size() * fraction)));
      HSTREAM h = StreamCreateFile(cut, 0, 0, kDecode);
      if (!h) {
        EXPECT_NE(ErrorGetCode(), ERROR_OK);
        ++failed;
        continue;
      }
      ++opened;
      ExpectSane(ChannelGetChapters(h));
      float buf[4096];
      for (int reads = 0; reads < 100000; ++reads) {
        if (ChannelGetData(h, buf, sizeof buf) == static_cast<DWORD>(-1)) break;
      }
      EXPECT_TRUE(StreamFree(h));
    }
  }
  std::printf("truncated MP4 files: %d opened, %d refused\n", opened, failed);
  if (corpus.empty()) return;
  // A real audiobook's first 80 KB: its index names 47 hours and 112 chapters, its audio is gone.
  EXPECT_EQ(StreamCreateFile(corpus + "/tags/nero-chapters.m4b", 0, 0, kDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEFORM);
}

}  // namespace

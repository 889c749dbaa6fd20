// Chapters of every container: real files from the shared corpus give the titles and starts an
// independent reader (ffprobe, run here when installed) gives, and those pinned below; the
// container's list is the fallback after Vorbis comments and ID3v2 CHAP frames; titles are
// trimmed and numbered; external chapters still win for one open.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio.h"
#include "chapters.h"
#include "media.h"
#include "playback_reset.h"

using testsupport::TempDir;

namespace {

constexpr audio::DWORD kDecode = audio::STREAM_DECODE | audio::SAMPLE_FLOAT;
// ffprobe prints starts to the microsecond; the containers count in milliseconds or finer.
constexpr double kStartTolerance = 1e-3;

std::vector<playback::Chapter> LoadFrom(const std::string& path) {
  audio::HSTREAM h = audio::StreamCreateFile(path, 0, 0, kDecode);
  EXPECT_NE(h, 0u) << path << ": error " << audio::ErrorGetCode();
  playback::LoadChapters(h);
  if (h) audio::StreamFree(h);
  return playback::Chapters();
}

bool HaveFfprobe() { return testsupport::Run("command -v ffprobe >/dev/null 2>&1") == 0; }

struct Probed {
  bool ran = false;
  std::vector<playback::Chapter> chapters;  // titles as ffprobe prints them, untrimmed
};

// ffprobe's chapter list of `path`; `ran` false when its answer is not the JSON asked for.
Probed FfprobeChapters(const std::string& path) {
  Probed out;
  std::string text =
      testsupport::RunOutput("ffprobe -v error -show_chapters -of json '" + path + "'");
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.contains("chapters")) return out;
  out.ran = true;
  for (const auto& c : json["chapters"]) {
    playback::Chapter ch;
    ch.start = std::stod(c.value("start_time", "-1"));
    if (c.contains("tags")) ch.title = c["tags"].value("title", "");
    out.chapters.push_back(ch);
  }
  return out;
}

std::string Trim(const std::string& s) {
  const char* space = " \t\n\r\v\f";
  auto a = s.find_first_not_of(space);
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(space) - a + 1);
}

struct CorpusCase {
  const char* file;
  const char* where;  // which reader gives the list
  std::vector<double> starts;
  std::vector<std::string> titles;
  // The chapter whose title ffprobe gives otherwise (-1: none): FFmpeg names an untitled ID3v2
  // chapter after its element id, the program "Chapter n".
  int ffprobe_title_differs = -1;
};

const std::string kHeart = "Chapter 1 - \u2764\uFE0F\U0001F60A";
const std::string kUmlauts = "Chapter 2 - \u00DF\u00F6\u00C4";
const std::string kLove = "Chapter 3 - \u7231";

TEST(ContainerChapters, CorpusFilesMatchFfprobeAndThePinnedLists) {
  std::string corpus = testsupport::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is not beside the project";
  playback::ResetPlaybackForTesting();
  std::vector<std::string> markers;  // "Marker 1" .. "Marker 129", 0.1 s apart
  std::vector<double> marker_starts;
  for (int i = 1; i <= 129; ++i) {
    markers.push_back("Marker " + std::to_string(i));
    marker_starts.push_back(i / 10.0);
  }
  const std::vector<CorpusCase> cases = {
      {"auphonic.m4a", "QuickTime chapter track", {0, 3, 6, 9}, {kHeart, kUmlauts, kLove, "Chapter 4"}},
      {"ap-nero-chapters.m4a", "Nero chpl", {0, 3, 6, 9}, {kHeart, kUmlauts, kLove, "Chapter 4"}},
      {"hindenburg-journalist-pro.m4a", "QuickTime chapter track, padded titles", {0, 5.005},
       {"URL Title for Chapter 1", "URL Title for Chapter 2"}},
      {"auphonic.mp3", "ID3v2 CHAP", {0, 3, 6, 9}, {kHeart, kUmlauts, kLove, "Chapter 4"}},
      {"auphonic.ogg", "Vorbis comments", {0, 3, 6, 9}, {kHeart, kUmlauts, kLove, "Chapter 4"}},
      {"auphonic.opus", "Vorbis comments", {0, 3, 6, 9}, {kHeart, kUmlauts, kLove, "Chapter 4"}},
      {"chapters.mp3", "ID3v2 CHAP", {0, 1, 2}, {"Introduction", "New chapter", "Chapter 1"}},
      {"id3v2.3-chap-iso-8859-1.mp3", "ID3v2 CHAP", {0, 1}, {"Chapter 1", "Title"}, 0},
      {"hindenburg-journalist-pro.mp3", "ID3v2 CHAP, Latin-1", {0, 5.006}, {"Chapter Marker 1", "Chapter Marker 2"}},
      {"mp3chaps-py.mp3", "ID3v2 CHAP", {0, 7, 9, 11}, {"Start", "Chapter 1", "Chapter 2", "Chapter 3"}},
      {"toc_many_children.mp3", "ID3v2 CHAP, 129 of them", marker_starts, markers},
      {"silence-44-s.flac", "Vorbis comments in FLAC, two untitled", {0, 1, 2},
       {"123456789012", "Chapter 2", "Chapter 3"}},
  };
  // Without ffprobe the pinned lists still decide; with it, its answer must be there.
  const bool ffprobe = HaveFfprobe();
  if (!ffprobe) std::printf("ffprobe is not installed: the pinned lists only\n");
  int compared = 0, chapters = 0;
  double widest = 0;  // largest start difference from ffprobe's
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " (" + c.where + ")");
    const std::string path = corpus + "/tags/" + c.file;
    std::vector<playback::Chapter> got = LoadFrom(path);

    // The pinned list: titles exactly, starts where pinned.
    ASSERT_EQ(got.size(), c.titles.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].title, c.titles[i]) << "chapter " << i + 1;
      if (i < c.starts.size()) {
        EXPECT_NEAR(got[i].start, c.starts[i], kStartTolerance) << "chapter " << i + 1;
      }
    }

    // The independent reader, when installed: same count, starts and (trimmed) titles.
    if (!ffprobe) continue;
    Probed probe = FfprobeChapters(path);
    ASSERT_TRUE(probe.ran) << "ffprobe gave no chapter list";
    ASSERT_EQ(got.size(), probe.chapters.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].start, probe.chapters[i].start, kStartTolerance) << "chapter " << i + 1;
      widest = std::max(widest, std::fabs(got[i].start - probe.chapters[i].start));
      ++chapters;
      // An untitled chapter (empty for ffprobe) is "Chapter n" here.
      std::string want = Trim(probe.chapters[i].title);
      if (want.empty()) want = "Chapter " + std::to_string(i + 1);
      if (static_cast<int>(i) != c.ffprobe_title_differs) {
        EXPECT_EQ(got[i].title, want) << "chapter " << i + 1;
      }
    }
    ++compared;
  }
  std::printf("ffprobe compared on %d of %zu corpus files, %d chapters, starts within %.6f s\n",
              compared, cases.size(), chapters, widest);
}

TEST(ContainerChapters, TitlesAreTrimmedAndEmptyOnesNumbered) {
  const struct {
    std::string title;
    std::string want;
  } rows[] = {
      {"Plain", "Plain"},
      {"\n\t\t\t\tURL Title for Chapter 1", "URL Title for Chapter 1"},
      {"  inner  space  kept \r\n", "inner  space  kept"},
      {"", "Chapter 4"},         // numbered by its place in the list
      {" \t\n ", "Chapter 5"},   // white space only counts as no title
      {"\u00A0nbsp\u00A0", "\u00A0nbsp\u00A0"},  // only ASCII white space is trimmed
  };
  std::vector<audio::ChapterMark> marks;
  for (std::size_t i = 0; i < std::size(rows); ++i) marks.push_back({double(i) * 10, -1, rows[i].title});
  std::vector<playback::Chapter> got = playback::ContainerChapters(marks);
  ASSERT_EQ(got.size(), std::size(rows));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].title, rows[i].want) << "row " << i;
    EXPECT_EQ(got[i].start, double(i) * 10);
  }
}

class ContainerChapterLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Matroska audio with a padded title, an untitled chapter and one beyond ASCII.
    testsupport::WriteFileBytes(dir_->file("chapters.txt"),
                                ";FFMETADATA1\n"
                                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2500\ntitle=  Opening  \n"
                                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=5000\n"
                                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=6000\ntitle=Ende \xC3\xBC\n");
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("book.mka"), 440, 6.0, 8000, 1,
                                      "-i '" + dir_->file("chapters.txt") +
                                          "' -map 0 -map_chapters 1 -c:a libvorbis"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void TearDown() override { playback::ResetPlaybackForTesting(); }
  static TempDir* dir_;
};
TempDir* ContainerChapterLoad::dir_ = nullptr;

TEST_F(ContainerChapterLoad, MatroskaChaptersFillTheList) {
  std::vector<playback::Chapter> got = LoadFrom(dir_->file("book.mka"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].title, "Opening");
  EXPECT_NEAR(got[0].start, 0.0, 1e-9);
  EXPECT_EQ(got[1].title, "Chapter 2");
  EXPECT_NEAR(got[1].start, 2.5, 1e-6);
  EXPECT_EQ(got[2].title, "Ende \xC3\xBC");
  EXPECT_NEAR(got[2].start, 5.0, 1e-6);
  // A file without chapters of any kind empties the list.
  ASSERT_TRUE(testsupport::MakeSine(dir_->file("plain.wav"), 440, 1.0, 8000, 1));
  EXPECT_TRUE(LoadFrom(dir_->file("plain.wav")).empty());
  playback::LoadChapters(0);
  EXPECT_TRUE(playback::Chapters().empty());
}

TEST_F(ContainerChapterLoad, ExternalChaptersWinForOneOpenOverTheContainers) {
  playback::SetExternalChapters({{0, "From the feed"}, {30, "Second"}});
  std::vector<playback::Chapter> got = LoadFrom(dir_->file("book.mka"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].title, "From the feed");
  got = LoadFrom(dir_->file("book.mka"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].title, "Opening");
}

}  // namespace

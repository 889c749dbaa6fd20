// The YouTube player with a fake yt-dlp that "downloads" by copying a real audio file where its
// -o template says: an uncached video downloaded then played, and played from the cache the next
// time with nothing run; an old cached file without chapters refreshed once in the background and
// swapped in at the next play; a cached file with chapters marked current; a second choice
// abandoning the first download; failures; saving to the Downloads folder; the progress said
// while downloads run; a described audio track chosen and announced. The real yt-dlp never runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio.h"
#include "engine.h"
#include "media.h"
#include "playback_reset.h"
#include "player.h"
#include "recording_shell.h"
#include "user_folders_env.h"
#include "video_settings.h"
#include "youtube_cache.h"
#include "youtube_player.h"
#include "youtube_progress.h"
#include "youtube_settings.h"

namespace {

using testsupport::RecordingShell;
using testsupport::WriteFileBytes;

class YouTubePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(media_->file("plain.m4a"), 440, 2, 44100, 2, "-c:a aac -b:a 96k"));
    // The same with two chapters, as yt-dlp's --embed-chapters writes them.
    WriteFileBytes(media_->file("chapters.txt"),
                   ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Song\n");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -i '" + media_->file("plain.m4a") + "' -i '" +
                               media_->file("chapters.txt") + "' -map_metadata 1 -map_chapters 1 -c copy '" +
                               media_->file("chapters.m4a") + "'"),
              0);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    youtube::ResetSettings();
    video::ResetSettings();
    Fake("plain.m4a");
    youtube::Settings().YtdlpPath = dir_.file("yt-dlp");
  }
  void TearDown() override {
    youtube::StopYouTubeDownloads();
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    youtube::ResetSettings();
    video::ResetSettings();
  }

  // The fake: logs its arguments (a line "--" ends each run), waits `delay` seconds, prints the
  // progress `lines` with `step` seconds after each ("sleep N" among them waits longer), copies `source` where -o says, with the
  // extension m4a, and writes the chosen format's note where --print-to-file says: a described
  // track's when it `offers_description` and -f asks for one. With no source it writes nothing.
  void Fake(const std::string& source, double delay = 0, const std::vector<std::string>& lines = {},
            double step = 0, bool offers_description = false) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" -- >> '" + dir_.file("runs.log") + "'\n"
                         "out=''; note=''; fmt=''; prev=''; prev2=''\n"
                         "for a in \"$@\"; do\n"
                         "  [ \"$prev\" = '-o' ] && out=\"$a\"\n"
                         "  [ \"$prev\" = '-f' ] && fmt=\"$a\"\n"
                         "  [ \"$prev2\" = '--print-to-file' ] && note=\"$a\"\n"
                         "  prev2=\"$prev\"; prev=\"$a\"\n"
                         "done\n"
                         "unescape() { printf '%s' \"$1\" | sed 's/%(ext)s/m4a/; s/%%/%/g'; }\n";
    if (delay > 0) script += "sleep " + std::to_string(delay) + "\n";
    for (const std::string& line : lines) {
      script += line.rfind("sleep ", 0) == 0 ? line + "\n" : "printf '%s\\n' '" + line + "'\n";
      if (step > 0) script += "sleep " + std::to_string(step) + "\n";
    }
    if (!source.empty()) {
      script += "[ -n \"$out\" ] && cp '" + media_->file(source) + "' \"$(unescape \"$out\")\"\n";
      script += "text='English (US) original (default), medium|en-US'\n";
      if (offers_description) {
        script += "case \"$fmt\" in *format_note*=descriptive*) text='English (US) descriptive, medium|en-US';; esac\n";
      }
      script += "[ -n \"$note\" ] && printf '%s\\n' \"$text\" >> \"$(unescape \"$note\")\"\n";
    }
    WriteFileBytes(dir_.file("yt-dlp"), script);
    chmod(dir_.file("yt-dlp").c_str(), 0755);
  }
  // The runs of the fake so far, each its arguments.
  std::vector<std::vector<std::string>> Runs() {
    std::vector<std::vector<std::string>> runs(1);
    std::ifstream in(dir_.file("runs.log"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        runs.emplace_back();
      } else {
        runs.back().push_back(line);
      }
    }
    runs.pop_back();
    return runs;
  }
  bool WaitIdle(int ms = 10000) {
    return shell_.RunTasksUntil([] { return !youtube::YouTubeDownloadPending(); }, ms);
  }
  std::string Cache(const std::string& name) { return dir_.file("cache") + "/Sonderlane/YouTubeCache/" + name; }
  void Put(const std::string& source, const std::string& cached) {
    testsupport::Run("mkdir -p '" + dir_.file("cache") + "/Sonderlane/YouTubeCache' && cp '" +
                     media_->file(source) + "' '" + Cache(cached) + "'");
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  static testsupport::TempDir* media_;
  testsupport::TempDir dir_;
  testsupport::UserFoldersIn folders_{dir_};
  RecordingShell shell_;
};
testsupport::TempDir* YouTubePlayerTest::media_ = nullptr;

TEST_F(YouTubePlayerTest, AnUncachedVideoIsDownloadedThenPlayedAndNextTimeComesFromTheCache) {
  const int refreshes = youtube::YouTubeRefreshesStarted();
  youtube::PlayYouTubeVideo("abc123");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Downloading audio"});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken, (std::vector<std::string>{"Downloading audio", "Playing"}));
  EXPECT_NE(playback::Player().output, 0u);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], youtube::CacheDownloadArguments("abc123", youtube::kDefaultWatchHost, true));
  EXPECT_TRUE(Exists(Cache("yt-abc123.m4a")));
  EXPECT_TRUE(youtube::HasCurrentMarker("abc123"));

  // Cached and current: it plays at once and nothing runs, not even a refresh.
  youtube::PlayYouTubeVideo("abc123");
  EXPECT_EQ(shell_.spoken.back(), "Playing from cache");
  EXPECT_FALSE(youtube::YouTubeDownloadPending());
  EXPECT_EQ(Runs().size(), 1u);
  EXPECT_EQ(youtube::YouTubeRefreshesStarted(), refreshes);
}

TEST_F(YouTubePlayerTest, AnOldCachedFileWithoutChaptersIsRefreshedOnceAndSwappedInNextTime) {
  Put("plain.m4a", "yt-old.mp3");  // left by an older version: no marker, no chapters
  Fake("chapters.m4a", 1.0);
  const int refreshes = youtube::YouTubeRefreshesStarted();
  youtube::PlayYouTubeVideo("old");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Playing from cache"});
  EXPECT_EQ(youtube::YouTubeRefreshesStarted(), refreshes + 1);
  // Played again while the refresh runs: no second one.
  youtube::PlayYouTubeVideo("old");
  EXPECT_EQ(youtube::YouTubeRefreshesStarted(), refreshes + 1);
  ASSERT_TRUE(shell_.RunTasksUntil([&] { return Exists(Cache("yt-old.refresh.m4a")); }, 10000));
  shell_.RunTasksUntil([] { return false; }, 300);  // the refresh's end reaches the UI thread
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], youtube::RefreshDownloadArguments("old", youtube::kDefaultWatchHost, true));

  // The next play swaps the refresh in (another extension: the old file goes) and marks it.
  youtube::PlayYouTubeVideo("old");
  EXPECT_EQ(shell_.spoken.back(), "Playing from cache");
  EXPECT_FALSE(Exists(Cache("yt-old.mp3")));
  EXPECT_FALSE(Exists(Cache("yt-old.refresh.m4a")));
  EXPECT_TRUE(Exists(Cache("yt-old.m4a")));
  EXPECT_TRUE(youtube::HasCurrentMarker("old"));
  EXPECT_EQ(youtube::YouTubeRefreshesStarted(), refreshes + 1);
}

TEST_F(YouTubePlayerTest, ACachedFileWithChaptersIsMarkedAndNothingRuns) {
  Put("chapters.m4a", "yt-chap.m4a");
  const int refreshes = youtube::YouTubeRefreshesStarted();
  youtube::PlayYouTubeVideo("chap");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Playing from cache"});
  EXPECT_TRUE(youtube::HasCurrentMarker("chap"));
  EXPECT_EQ(youtube::YouTubeRefreshesStarted(), refreshes);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(YouTubePlayerTest, AnotherChoiceAbandonsTheFirstDownloadAndFailuresAreSaid) {
  Fake("plain.m4a", 1.0);
  youtube::PlayYouTubeVideo("first");
  youtube::PlayYouTubeVideo("second");
  ASSERT_TRUE(WaitIdle());
  shell_.RunTasksUntil([] { return false; }, 300);
  EXPECT_EQ(shell_.spoken, (std::vector<std::string>{"Downloading audio", "Downloading audio", "Playing"}));

  Fake("");  // yt-dlp ends without a file: an unavailable video
  youtube::PlayYouTubeVideo("gone");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Failed to play this video");
  youtube::Settings().YtdlpPath = dir_.file("missing");
  youtube::PlayYouTubeVideo("gone");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Failed to play this video");
}

TEST_F(YouTubePlayerTest, SavingToTheDownloadsFolder) {
  const std::string folder = dir_.file("home") + "/Downloads/Sonderlane/YouTube/";
  youtube::SaveYouTubeAudio("abc", "AC/DC: Live?");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Downloading"});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Downloaded: AC DC  Live.m4a");
  EXPECT_TRUE(Exists(folder + "AC DC  Live.m4a"));
  EXPECT_EQ(Runs().back(), youtube::SaveDownloadArguments("abc", folder + "AC DC  Live", youtube::kDefaultWatchHost, true));
  EXPECT_FALSE(Exists(youtube::SaveFormatNoteFile("abc")));  // read and gone

  // A "%" in the title reaches the file name as it is.
  youtube::SaveYouTubeAudio("pct", "100% Live");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Downloaded: 100% Live.m4a");

  youtube::SaveYouTubeAudio("abc", "*?*");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Downloaded: video.m4a");

  Fake("");
  youtube::SaveYouTubeAudio("xyz", "Nothing here");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shell_.spoken.back(), "Download failed");
  youtube::SaveYouTubeAudio("", "No id");
  EXPECT_EQ(shell_.spoken.back(), "Cannot download this item");
}

TEST_F(YouTubePlayerTest, TheProgressIsSaidWhileDownloadsRun) {
  youtube::SpeakDownloadProgress();
  EXPECT_EQ(shell_.spoken.back(), "No download in progress");
  // 42 percent stays a while: both downloads are there together.
  Fake("plain.m4a", 0,
       {"[sonderlane-progress] 0 1000 NA", "not a progress line", "[sonderlane-progress] 420 1000 NA", "sleep 3",
        "[sonderlane-progress] NA NA NA"},
       0.05);
  youtube::PlayYouTubeVideo("prog");
  ASSERT_TRUE(shell_.RunTasksUntil(
      [] { return youtube::DownloadProgressText() == "Downloading audio: 42 percent"; }, 10000));
  youtube::SaveYouTubeAudio("prog2", "My Song");
  ASSERT_TRUE(shell_.RunTasksUntil(
      [] {
        return youtube::DownloadProgressText() == "Downloading audio: 42 percent, Downloading My Song: 42 percent";
      },
      10000));
  youtube::SpeakDownloadProgress();
  EXPECT_EQ(shell_.spoken.back(), "Downloading audio: 42 percent, Downloading My Song: 42 percent");
  ASSERT_TRUE(WaitIdle(20000));
  youtube::SpeakDownloadProgress();
  EXPECT_EQ(shell_.spoken.back(), "No download in progress");
  EXPECT_EQ(shell_.spoken, (std::vector<std::string>{"No download in progress", "Downloading audio", "Downloading",
                                                     "Downloading audio: 42 percent, Downloading My Song: 42 percent",
                                                     "Playing", "Downloaded: My Song.m4a",
                                                     "No download in progress"}));
}

TEST_F(YouTubePlayerTest, ADescribedAudioTrackIsChosenAndSaid) {
  struct Case {
    const char* id;
    bool offers;  // the video has a described track
    bool prefer;  // [Video] PreferAudioDescription
    const char* played;
    const char* replayed;
    const char* saved;
  };
  const Case cases[] = {
      {"ad", true, true, "Playing, audio description", "Playing from cache, audio description",
       "Downloaded with audio description: ad.m4a"},
      {"off", true, false, "Playing", "Playing from cache", "Downloaded: off.m4a"},
      {"none", false, true, "Playing", "Playing from cache", "Downloaded: none.m4a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    video::Settings().PreferAudioDescription = c.prefer;
    Fake("chapters.m4a", 0, {}, 0, c.offers);
    youtube::PlayYouTubeVideo(c.id);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(shell_.spoken.back(), c.played);
    ASSERT_FALSE(Runs().empty());
    const std::vector<std::string> args = Runs().back();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], youtube::AudioFormatChoice(c.prefer));
    EXPECT_FALSE(Exists(youtube::CacheFormatNoteFile(c.id)));
    EXPECT_EQ(youtube::HasDescriptionMarker(c.id), c.offers && c.prefer);
    youtube::PlayYouTubeVideo(c.id);
    EXPECT_EQ(shell_.spoken.back(), c.replayed);

    youtube::SaveYouTubeAudio(c.id, c.id);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(shell_.spoken.back(), c.saved);
  }
}

}  // namespace

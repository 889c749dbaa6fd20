// YouTube through the video engine (the real libmpv, output and sound "null") with a fake yt-dlp:
// asked for a video's description (-J) by the engine's hook, it answers with the address of a
// file on a loopback server; asked to download (-o), it copies the same audio there after a
// delay. An uncached video
// streams at once and switches to the cached file at the position heard; the download of a
// video left behind switches nothing; a stream the engine cannot play waits for the download; a
// stop is not undone by the download; the video mode plays with picture; a video site's page
// given as an address goes to the video engine. Every address stays on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio.h"
#include "engine.h"
#include "icy_server.h"
#include "media.h"
#include "playback_reset.h"
#include "player.h"
#include "recording_shell.h"
#include "transport.h"
#include "user_folders_env.h"
#include "video_engine.h"
#include "video_settings.h"
#include "youtube_cache.h"
#include "youtube_player.h"
#include "youtube_settings.h"

namespace {

using testsupport::RecordingShell;
using testsupport::WriteFileBytes;

constexpr int kWaitMs = 15000;
// A closed port: were the hook to fail, the engine would find nothing here either.
constexpr const char* kWatchHost = "http://127.0.0.1:9";

class YouTubeStreamingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(media_->file("tone.m4a"), 440, 8, 44100, 2, "-c:a aac -b:a 96k"));
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi "
                               "-i sine=frequency=440:sample_rate=44100 -c:v mpeg4 -c:a aac -t 3 '" +
                               media_->file("clip.mkv") + "'"),
              0);
    server_ = new testsupport::IcyServer(std::chrono::seconds(600));
    for (const char* name : {"tone.m4a", "clip.mkv"}) {
      server_->SetRoute(std::string("/") + name,
                        testsupport::HttpAnswer(Bytes(media_->file(name)), "video/mp4"));
    }
  }
  static std::string Bytes(const std::string& path) {
    const std::vector<char> bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    playback::ResetPlaybackForTesting();
    youtube::ResetSettings();
    video::ResetSettings();
    youtube::Settings().YtdlpPath = dir_.file("yt-dlp");
    youtube::Settings().WatchHost = kWatchHost;
    video::SetEngineOptionOverridesForTesting({{"vo", "null"}, {"ao", "null"}});
    video::RegisterVideoBackend();
  }
  void TearDown() override {
    youtube::StopYouTubeDownloads();
    video::ShutdownVideoEngine();
    video::UnregisterVideoBackend();
    video::SetYtdlpPath("");
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    youtube::ResetSettings();
  }

  // The fake yt-dlp. -J: prints the description of a video whose address is `stream` (nothing,
  // and exit 1, when empty). -o: waits `delay` seconds (`first_delay` for the video "first"),
  // then copies `download` there as .m4a (nothing when empty). Every run's arguments are logged.
  void Fake(const std::string& stream, const std::string& download, double delay, double first_delay = 0) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" -- >> '" + dir_.file("runs.log") + "'\n";
    script += "case \" $* \" in *' -J '*)\n";
    if (stream.empty()) {
      script += "  exit 1;;\n";
    } else {
      script += "  printf '%s\\n' '{\"id\": \"v\", \"title\": \"Streamed Tune\", \"extractor\": \"youtube\", "
                "\"webpage_url\": \"" + std::string(kWatchHost) + "/watch?v=v\", \"url\": \"" +
                server_->Url("/" + stream) + "\", \"ext\": \"m4a\", \"protocol\": \"http\"}'; exit 0;;\n";
    }
    script += "esac\nout=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n";
    script += "case \"$out\" in *yt-first.*) sleep " + std::to_string(first_delay) + ";; *) sleep " +
              std::to_string(delay) + ";; esac\n";
    if (!download.empty()) {
      script += "[ -n \"$out\" ] && cp '" + media_->file(download) +
                "' \"$(printf '%s' \"$out\" | sed 's/%(ext)s/m4a/')\"\n";
    }
    script += "exit 0\n";
    WriteFileBytes(dir_.file("yt-dlp"), script);
    chmod(dir_.file("yt-dlp").c_str(), 0755);
  }
  template <typename Done>
  bool Until(Done done, int ms = kWaitMs) {
    return shell_.RunTasksUntil(done, ms);
  }
  bool WaitIdle() {
    return Until([] { return !youtube::YouTubeDownloadPending(); });
  }
  // Lets tasks posted just now (the end of a download) reach the UI thread.
  void Settle(int ms = 300) { shell_.RunTasksUntil([] { return false; }, ms); }
  bool Said(const std::string& text) {
    return std::find(shell_.spoken.begin(), shell_.spoken.end(), text) != shell_.spoken.end();
  }
  static bool Streaming() {
    return playback::Player().kind == playback::MediaKind::Video && !playback::Player().video_shown;
  }

  static testsupport::TempDir* media_;
  static testsupport::IcyServer* server_;
  testsupport::TempDir dir_;
  testsupport::UserFoldersIn folders_{dir_};
  RecordingShell shell_;
};
testsupport::TempDir* YouTubeStreamingTest::media_ = nullptr;
testsupport::IcyServer* YouTubeStreamingTest::server_ = nullptr;

TEST_F(YouTubeStreamingTest, AnUncachedVideoStreamsAtOnceAndSwitchesToTheCacheWhereItWas) {
  Fake("tone.m4a", "tone.m4a", 2.5);
  youtube::PlayYouTubeVideo("abc");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Streaming, effects will activate shortly"});
  ASSERT_TRUE(Streaming());
  EXPECT_EQ(video::VideoLoadedTarget(), std::string(kWatchHost) + "/watch?v=abc");
  // Heard through the engine while the download runs.
  ASSERT_TRUE(Until([] { return video::VideoPosition() > 1.2; })) << "the stream never played";
  EXPECT_EQ(playback::Player().output, 0u);

  ASSERT_TRUE(WaitIdle());
  Settle();
  EXPECT_EQ(shell_.spoken.back(), "Effects activated");
  ASSERT_EQ(playback::Player().kind, playback::MediaKind::Audio);
  EXPECT_NE(playback::Player().output, 0u);
  EXPECT_FALSE(video::IsVideoEngineRunning() && !video::VideoLoadedTarget().empty());
  // The download took 2.5 s from the start of the stream: the cached file goes on from there.
  EXPECT_GT(playback::GetPosition(), 2.0);
  EXPECT_LT(playback::GetPosition(), 4.0);
  EXPECT_TRUE(youtube::HasCurrentMarker("abc"));

  // The next play comes from the cache, and nothing streams.
  youtube::PlayYouTubeVideo("abc");
  EXPECT_EQ(shell_.spoken.back(), "Playing from cache");
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::Audio);
}

TEST_F(YouTubeStreamingTest, ASwitchWithinTheFirstSecondStartsTheCachedFileFromItsBeginning) {
  Fake("tone.m4a", "tone.m4a", 0);
  youtube::PlayYouTubeVideo("quick");
  ASSERT_TRUE(WaitIdle());
  Settle();
  ASSERT_EQ(shell_.spoken, (std::vector<std::string>{"Streaming, effects will activate shortly",
                                                     "Effects activated"}));
  EXPECT_LT(playback::GetPosition(), 0.8);
}

TEST_F(YouTubeStreamingTest, TheDownloadOfAVideoLeftBehindSwitchesNothing) {
  // "first" is fetched in 1 s, "second" in 3 s: the first's end arrives while the second streams.
  Fake("tone.m4a", "tone.m4a", 3, 1);
  youtube::PlayYouTubeVideo("first");
  youtube::PlayYouTubeVideo("second");
  const std::string second = std::string(kWatchHost) + "/watch?v=second";
  ASSERT_TRUE(Until([] { return !youtube::FindCachedFile("first").empty(); }));
  Settle(500);
  EXPECT_FALSE(Said("Effects activated"));
  EXPECT_TRUE(Streaming());
  EXPECT_EQ(video::VideoLoadedTarget(), second);

  ASSERT_TRUE(WaitIdle());
  Settle();
  EXPECT_EQ(std::count(shell_.spoken.begin(), shell_.spoken.end(), "Effects activated"), 1);
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::Audio);
  // Both are cached for the next time all the same.
  EXPECT_FALSE(youtube::FindCachedFile("first").empty());
}

TEST_F(YouTubeStreamingTest, AStopWhileStreamingIsNotUndoneByTheDownload) {
  Fake("tone.m4a", "tone.m4a", 1.5);
  youtube::PlayYouTubeVideo("stopped");
  ASSERT_TRUE(Streaming());
  playback::StopCommand();
  ASSERT_TRUE(WaitIdle());
  Settle();
  EXPECT_FALSE(Said("Effects activated"));
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::None);
  EXPECT_EQ(playback::Player().output, 0u);
}

TEST_F(YouTubeStreamingTest, AStreamTheEngineCannotPlayWaitsForTheDownload) {
  struct Case {
    const char* download;
    std::vector<std::string> spoken;
  };
  const Case cases[] = {
      {"tone.m4a", {"Streaming, effects will activate shortly", "Downloading audio", "Playing"}},
      {"", {"Streaming, effects will activate shortly", "Downloading audio", "Failed to play this video"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    shell_.spoken.clear();
    Fake("", c.download, 1.0);
    youtube::PlayYouTubeVideo("broken" + std::to_string(n++));
    ASSERT_TRUE(WaitIdle());
    Settle(800);  // the engine's failure may come after the download's end in a slow run
    EXPECT_EQ(shell_.spoken, c.spoken);
    EXPECT_EQ(playback::Player().kind,
              *c.download ? playback::MediaKind::Audio : playback::MediaKind::None);
  }
}

TEST_F(YouTubeStreamingTest, TheVideoModePlaysThePageWithPicture) {
  youtube::Settings().VideoMode = true;
  Fake("clip.mkv", "", 0);
  youtube::PlayYouTubeVideo("film");
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Playing video"});
  ASSERT_EQ(playback::Player().kind, playback::MediaKind::Video);
  EXPECT_TRUE(playback::Player().video_shown);
  ASSERT_TRUE(Until([] { return video::VideoDuration() > 2.5; }));
  EXPECT_EQ(video::VideoMediaTitle(), "Streamed Tune");
  EXPECT_FALSE(youtube::YouTubeDownloadPending());  // nothing is downloaded for the cache

  // A page the hook cannot describe fails aloud, once.
  Fake("", "", 0);
  shell_.spoken.clear();
  youtube::PlayYouTubeVideo("gone");
  ASSERT_TRUE(Until([] { return playback::Player().kind == playback::MediaKind::None; }));
  Settle();
  EXPECT_EQ(shell_.spoken, (std::vector<std::string>{"Playing video", "Failed to load video"}));
}

TEST_F(YouTubeStreamingTest, AVideoSitesPageGivenAsAnAddressGoesToTheVideoEngine) {
  Fake("clip.mkv", "", 0);
  video::SetYtdlpPath(dir_.file("yt-dlp"));
  // The pattern of the site's pages on a loopback address.
  ASSERT_TRUE(playback::OpenUrl("http://127.0.0.1:9/youtube.com/watch?v=abc").ok());
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::Video);
  ASSERT_TRUE(Until([] { return video::VideoDuration() > 2.5; }));
  EXPECT_TRUE(playback::IsVideoPageAddress("https://youtu.be/abc"));
  EXPECT_TRUE(playback::IsVideoPageAddress("https://www.youtube.com/playlist?list=PL1"));
  EXPECT_FALSE(playback::IsVideoPageAddress("https://www.YouTube.com/watch?v=abc"));
  EXPECT_FALSE(playback::IsVideoPageAddress("http://radio.example.org/stream.mp3"));
}

}  // namespace

// The video engine on the real libmpv (output and sound "null"): videos made with ffmpeg play
// through playback's open and transport, report position and duration, advance the playlist at
// their end, cycle aspect, subtitles and audio tracks with their announcements, choose an
// audio-description track, and a machine without libmpv gets the missing-engine message.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio.h"
#include "commands.h"
#include "effect_settings.h"
#include "engine.h"
#include "media.h"
#include "mpv_library.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "transport.h"
#include "video_engine.h"
#include "video_settings.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

// Ten seconds is the most any wait on the engine may take before the test fails instead of
// hanging.
constexpr int kWaitMs = 10000;

class VideoEngineTest : public ::testing::Test {
 protected:
  // The media files are made once for the whole suite and shared by every test, so ffmpeg runs a
  // single time. `dir_` is a static pointer because the folder must outlive each test fixture and
  // be removed only in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string picture = "-f lavfi -i testsrc=size=160x120:rate=10 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
    // `-t 2` makes every clip two seconds long, which is what the duration check near 2.0 and the
    // spoken total "0:02" rely on.
    const std::string codecs = "-c:v mpeg4 -c:a aac -t 2 ";
    ASSERT_EQ(Make(picture + tone + codecs + Q(File("clip.mkv"))), 0);
    // `second.mkv` is made the same way as `clip.mkv`, so the playlist tests have two entries that
    // each end after about two seconds.
    ASSERT_EQ(Make(picture + tone + codecs + Q(File("second.mkv"))), 0);
    // Two audio tracks: the second describes the picture.
    ASSERT_EQ(Make(picture + tone + "-f lavfi -i sine=frequency=880:sample_rate=44100 " +
                   "-map 0:v -map 1:a -map 2:a " + codecs +
                   "-metadata:s:a:0 title=Main -metadata:s:a:1 title=\"Audio Description\" " +
                   Q(File("described.mkv"))),
              0);
    testsupport::WriteFileBytes(File("subs.srt"),
                                "1\n00:00:00,000 --> 00:00:02,000\nHello\n\n");
    // The subtitle file is a third input, and `-map 2:s` takes its stream into the container under
    // the title "English", which is the name the subtitle cycle announces.
    ASSERT_EQ(Make(picture + tone + "-i " + Q(File("subs.srt")) + " -map 0:v -map 1:a -map 2:s " +
                   codecs + "-c:s srt -metadata:s:s:0 title=English " + Q(File("subtitled.mkv"))),
              0);
    // Fixed seed 7 gives the same 20000 bytes on every run, so the failed-open test always sees
    // the same unreadable file.
    testsupport::WriteFileBytes(File("broken.mkv"), testsupport::RandomBytes(20000, 7));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // `-y` overwrites files left from an earlier run, and `-v error` keeps ffmpeg quiet unless it
  // fails; the result is the shell's exit status, 0 on success.
  static int Make(const std::string& args) {
    return testsupport::Run("ffmpeg -v error -y " + args);
  }
  // Paths are wrapped in double quotes so a temp folder name with spaces still reaches ffmpeg as
  // one argument.
  static std::string Q(const std::string& path) { return "\"" + path + "\""; }
  static std::string File(const std::string& name) { return dir_->file(name); }

  // Settings and the aspect are reset before the audio engine starts, so each test begins from
  // defaults. The null output overrides are set before the backend is registered, so the engine
  // started by playback never opens a window or a sound device.
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    video::ResetSettings();
    video::ResetAspectForTesting();
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    playback::ResetPlaybackForTesting();
    video::SetEngineOptionOverridesForTesting({{"vo", "null"}, {"ao", "null"}});
    video::RegisterVideoBackend();
  }
  // The video engine is shut down before its backend is unregistered and before playback is reset.
  void TearDown() override {
    video::ShutdownVideoEngine();
    video::UnregisterVideoBackend();
    playback::ResetPlaybackForTesting();
    playback::ShutdownAudioEngine();
  }

  // Runs the UI thread's posted tasks until `done` holds.
  template <typename Done>
  bool Until(Done done, int ms = kWaitMs) {
    // The engine reports back through tasks posted to the recording shell, so conditions are only
    // seen to change while those tasks are run here.
    return shell_.RunTasksUntil(done, ms);
  }
  // Starts `entries` from the first, as the playlist does.
  void PlayList(std::vector<std::string> entries) {
    playback::ThePlaylist().entries = std::move(entries);
    playback::PlayItem(0, true);
  }
  // The next-track commands posted so far.
  std::vector<long> NextCommands() {
    std::vector<long> found;
    for (const auto& c : shell_.commands)
      if (c.id == cmd::kNext) found.push_back(c.lparam);
    return found;
  }
  bool Said(const std::string& text) {
    return std::find(shell_.spoken.begin(), shell_.spoken.end(), text) != shell_.spoken.end();
  }
  std::string LastSaid() { return shell_.spoken.empty() ? std::string() : shell_.spoken.back(); }

  static TempDir* dir_;
  // Made per test, this shell becomes the main window and silences speech; its `spoken` list is
  // what Said and LastSaid search.
  RecordingShell shell_;
};
TempDir* VideoEngineTest::dir_ = nullptr;

TEST_F(VideoEngineTest, AVideoPlaysThroughTheTransportWithPositionAndDuration) {
  PlayList({File("clip.mkv")});
  const playback::PlayerState& p = playback::Player();
  ASSERT_EQ(p.kind, playback::MediaKind::Video) << shell_.LastBox();
  EXPECT_TRUE(p.video_shown);
  EXPECT_TRUE(video::IsVideoEngineRunning());
  // A video plays through the video engine, so no audio output handle is held; the audio test
  // expects a nonzero one.
  EXPECT_EQ(p.output, 0u);
  // A position past 0.3 s shows the file really started playing, not just opened.
  ASSERT_TRUE(Until([] { return video::VideoPosition() > 0.3 && video::VideoDuration() > 0; }));
  EXPECT_NEAR(video::VideoDuration(), 2.0, 0.15);
  EXPECT_TRUE(video::VideoIsPlaying());
  EXPECT_GT(playback::GetPosition(), 0.3);  // the transport asks the engine

  playback::PauseCommand();
  ASSERT_TRUE(Until([] { return video::VideoIsPaused(); }));
  EXPECT_FALSE(video::VideoIsPlaying());
  const double paused_at = video::VideoPosition();
  playback::SeekAbsolute(1.5);
  // The seek is asynchronous, so the test waits for the position to pass 1.4 before comparing it
  // with the paused one.
  ASSERT_TRUE(Until([] { return video::VideoPosition() > 1.4; }));
  EXPECT_GT(video::VideoPosition(), paused_at);
  playback::SpeakTotal();
  EXPECT_EQ(LastSaid(), "0:02");

  playback::TogglePlayPause();
  ASSERT_TRUE(Until([] { return video::VideoIsPlaying(); }));
  playback::StopCommand();
  EXPECT_EQ(p.kind, playback::MediaKind::None);
  EXPECT_FALSE(p.video_shown);
  EXPECT_EQ(video::VideoPosition(), 0);
  EXPECT_FALSE(video::VideoIsPlaying());
  EXPECT_FALSE(video::VideoIsPaused());  // idle
  // A stopped video posts no end of file.
  Until([] { return false; }, 600);
  EXPECT_TRUE(NextCommands().empty());
}

TEST_F(VideoEngineTest, TheEndOfEachVideoAdvancesThePlaylistOnce) {
  PlayList({File("clip.mkv"), File("second.mkv")});
  ASSERT_TRUE(Until([&] { return !NextCommands().empty(); }));
  EXPECT_EQ(NextCommands(), std::vector<long>{0});
  // Handing the posted lparam back to the next-track handler is what advances the playlist, just
  // as the main window would do.
  playback::OnNextTrackCommand(NextCommands().back());
  EXPECT_EQ(playback::ThePlaylist().current, 1);
  ASSERT_EQ(playback::Player().kind, playback::MediaKind::Video);
  ASSERT_TRUE(Until([&] { return NextCommands().size() == 2; }));
  // The end of the last entry without repeat stops the player.
  playback::OnNextTrackCommand(NextCommands().back());
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::None);
  Until([] { return false; }, 600);
  EXPECT_EQ(NextCommands().size(), 2u);
}

TEST_F(VideoEngineTest, WithoutAutoAdvanceTheNextVideoIsLoadedPaused) {
  playback::Settings().AutoAdvance = false;
  PlayList({File("clip.mkv"), File("second.mkv")});
  ASSERT_TRUE(Until([&] { return !NextCommands().empty(); }));
  EXPECT_EQ(NextCommands(), std::vector<long>{1});
  playback::OnNextTrackCommand(NextCommands().back());
  EXPECT_EQ(playback::ThePlaylist().current, 1);
  ASSERT_TRUE(Until([] { return video::VideoIsPaused(); }));
}

TEST_F(VideoEngineTest, TheAspectCyclePassesAutoAndComesBackToFourByThree) {
  PlayList({File("clip.mkv")});
  // Five aspects make a full cycle, so six presses come back to 4:3. The slice takes the last six
  // announcements, so at least six must have been spoken.
  for (int i = 0; i < 6; ++i) video::VideoCycleAspect();
  const std::vector<std::string> said(shell_.spoken.end() - 6, shell_.spoken.end());
  EXPECT_EQ(said, (std::vector<std::string>{"Aspect: 4:3", "Aspect: 16:9", "Aspect: 16:10",
                                            "Aspect: 2.35:1", "Aspect: Auto", "Aspect: 4:3"}));
}

TEST_F(VideoEngineTest, SubtitleCyclingNamesTheTrackOrSaysOff) {
  PlayList({File("clip.mkv")});
  // The wait lets the file finish loading, so the track list is known before cycling; with no
  // subtitle track, cycling says off.
  ASSERT_TRUE(Until([] { return video::VideoDuration() > 0; }));
  video::VideoCycleSubtitles();
  EXPECT_EQ(LastSaid(), "Subtitles off");

  PlayList({File("subtitled.mkv")});
  ASSERT_TRUE(Until([] { return video::VideoDuration() > 0; }));
  // Subtitles are turned off first so the cycle starts from a known state, whatever the engine
  // chose on load.
  video::VideoSubtitlesOff();
  EXPECT_EQ(LastSaid(), "Subtitles off");
  video::VideoCycleSubtitles();
  EXPECT_EQ(LastSaid(), "Subtitle: English");
  video::VideoCycleSubtitles();
  EXPECT_EQ(LastSaid(), "Subtitles off");
  video::VideoLoadSubtitle(File("subs.srt"));
  EXPECT_EQ(LastSaid(), "Subtitle loaded");
  video::VideoLoadSubtitle(File("missing.srt"));
  EXPECT_EQ(LastSaid(), "Failed to load subtitle");
}

TEST_F(VideoEngineTest, AnAudioDescriptionTrackIsChosenAndSaid) {
  PlayList({File("described.mkv")});
  // The choice is announced only once the engine has listed the tracks, so the test waits for the
  // spoken text rather than checking right away.
  ASSERT_TRUE(Until([&] { return Said("Audio description: Audio Description"); }));
  EXPECT_EQ(video::VideoCurrentAudioName(), "Audio Description");
  // Cycling goes on from there: past the last track, audio is off, and that is said too.
  video::VideoCycleAudioTrack();
  EXPECT_EQ(LastSaid(), "Audio off");
  video::VideoCycleAudioTrack();
  EXPECT_EQ(LastSaid(), "Audio: Main");
}

TEST_F(VideoEngineTest, WithThePreferenceOffTheFirstAudioTrackPlays) {
  video::Settings().PreferAudioDescription = false;
  PlayList({File("described.mkv")});
  ASSERT_TRUE(Until([] { return video::VideoPosition() > 0.3; }));
  EXPECT_EQ(video::VideoCurrentAudioName(), "Main");
  for (const std::string& text : shell_.spoken)
    EXPECT_EQ(text.find("Audio description"), std::string::npos) << text;
  video::VideoCycleAudioTrack();
  EXPECT_EQ(LastSaid(), "Audio: Audio Description");
}

// The unreadable file is announced, the player goes back to None, and no next-track command is
// posted.
TEST_F(VideoEngineTest, AFileTheEngineCannotReadIsSaidAndLeftBehind) {
  PlayList({File("broken.mkv")});
  ASSERT_TRUE(Until([&] { return Said("Failed to load video"); }));
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::None);
  EXPECT_FALSE(playback::Player().video_shown);
  EXPECT_TRUE(NextCommands().empty());
}

TEST_F(VideoEngineTest, OpeningAudioStopsTheVideo) {
  ASSERT_TRUE(testsupport::MakeSine(File("tone.ogg"), 440, 2.0));
  PlayList({File("clip.mkv"), File("tone.ogg")});
  ASSERT_TRUE(Until([] { return video::VideoIsPlaying(); }));
  playback::PlayItem(1, true);
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::Audio);
  EXPECT_FALSE(playback::Player().video_shown);
  // Opening an audio entry stops the engine, and the audio engine's output handle takes over.
  EXPECT_NE(playback::Player().output, 0u);
  EXPECT_FALSE(video::VideoIsPlaying());
  Until([] { return false; }, 400);
  EXPECT_TRUE(NextCommands().empty());
}

TEST_F(VideoEngineTest, WithoutTheLibraryAVideoFileGetsTheMissingEngineMessage) {
  // Only a library name that cannot be found is offered, so loading libmpv fails.
  video::SetMpvLibraryNamesForTesting({"libmpv-not-on-this-machine.so.9"});
  EXPECT_FALSE(video::IsVideoEngineAvailable());
  // Without the library, ".mkv" is no longer treated as a video extension.
  EXPECT_FALSE(video::IsVideoExtension("a.mkv"));
  PlayList({File("clip.mkv")});
  EXPECT_EQ(playback::Player().kind, playback::MediaKind::None);
  EXPECT_FALSE(video::IsVideoEngineRunning());
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].text, playback::MissingVideoEngineText(File("clip.mkv")));
  EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Information);
  // ".rmvb" is the engine's alone: without it the file is tried as audio.
  const playback::OpenResult rmvb = playback::OpenMedia(File("broken.rmvb"));
  EXPECT_EQ(rmvb.error, playback::OpenError::File);
  // The default names are put back so later tests can load libmpv again.
  video::SetMpvLibraryNamesForTesting({"libmpv.so.2", "libmpv.so.1"});
  EXPECT_TRUE(video::IsVideoEngineAvailable());
}

// Each case gives a title, a language code and the hearing-impaired flag. "Ladder" holds the
// letters "ad" yet must not count, and a language code or the flag can mark a track without any
// title.
TEST(AudioDescription, TitlesLanguagesAndFlagsThatSaySo) {
  struct Case {
    const char* title;
    const char* lang;
    bool impaired;
    bool described;
  } cases[] = {
      {"Audio Description", "eng", false, true}, {"English (described)", "", false, true},
      {"Descriptive audio", "", false, true},   {"Audiodescription", "fra", false, true},
      {"English AD", "eng", false, true},        {"AD", "", false, true},
      {"", "qad", false, true},                  {"", "eng", true, true},
      {"Main", "eng", false, false},             {"Ladder", "", false, false},
      {"Director's commentary", "", false, false}, {"", "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(video::IsAudioDescriptionTrack(c.title, c.lang, c.impaired), c.described) << c.title;
}

TEST(YtdlpOption, TheHookAsksYtdlpFirstAndRunsOursWithItsPathQuoted) {
  const std::string first = "ytdl_hook-try_ytdl_first=yes";
  EXPECT_EQ(video::YtdlpScriptOption("C:\\Tools\\yt-dlp.exe"), first + ",ytdl_hook-ytdl_path=%20%C:/Tools/yt-dlp.exe");
  EXPECT_EQ(video::YtdlpScriptOption("/opt/a,b=c/yt-dlp"), first + ",ytdl_hook-ytdl_path=%17%/opt/a,b=c/yt-dlp");
  // With no path, only the option that asks yt-dlp first is given.
  EXPECT_EQ(video::YtdlpScriptOption(""), first);
}

}  // namespace

// The status line and window title texts on the no-sound device: nothing loaded, files in each
// transport state, loopback radio streams, the volume rounding, the caption setting and French.
#include "status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app_settings.h"
#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tr.h"
#include "transport.h"
#include "video_engine.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

constexpr const char* kNoTime = "--:-- / --:--";

// The media of the tests, made on first use (each test runs in a process of its own).
struct MediaSpec {
  const char* name;
  double seconds;
  const char* ffmpeg_options;
};
constexpr MediaSpec kMedia[] = {
    // 16-bit stereo PCM at 44100 Hz: 44100 × 16 × 2 = 1411200 bit/s, shown as 1411 kbps.
    {"tone.wav", 2.5, "-c:a pcm_s16le -map_metadata -1 -fflags +bitexact"},
    {"tagged.mp3", 1.0, "-b:a 128k -metadata title=Song -metadata artist=Band"},
    // Vorbis varies its bitrate packet by packet.
    {"vbr.ogg", 1.0, "-c:a libvorbis -map_metadata -1"},
    // FLAC states no bitrate of its own when streamed.
    {"radio.flac", 1.0, "-map_metadata -1"},
    // A constant 128 kbit/s MP3 for the radio, without tags.
    {"radio.mp3", 1.0, "-b:a 128k -map_metadata -1 -write_id3v2 0 -write_xing 0"},
};

class StatusLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The path of test file `name`, made when missing; empty (after a failure) when ffmpeg failed.
  static std::string Media(const std::string& name) {
    std::string path = dir_->file(name);
    if (std::filesystem::exists(path)) return path;
    for (const MediaSpec& m : kMedia) {
      if (name == m.name && testsupport::MakeSine(path, 440, m.seconds, 44100, 2, m.ffmpeg_options))
        return path;
    }
    ADD_FAILURE() << "could not make " << name;
    return {};
  }
  void SetUp() override {
    app::ResetSettings();
    playback::ResetSettings();
    effects::ResetSettings();
    audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 3000);
    playback::ResetPlaybackForTesting();
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    SetLanguage("en");
  }
  // Makes `path` the one playlist entry and opens it playing.
  static bool Open(const std::string& path) {
    playback::ThePlaylist().entries = {path};
    playback::ThePlaylist().current = 0;
    return playback::OpenMedia(path).ok();
  }
  static app::StatusLine Texts() {
    std::optional<app::StatusLine> line = app::StatusLineTexts();
    EXPECT_TRUE(line.has_value());
    return line.value_or(app::StatusLine{});
  }
  // Waits until the output stream is in `state` (a network stream stalls until its buffer
  // fills); false after two seconds.
  static bool WaitForState(audio::DWORD state) {
    for (int i = 0; i < 100 && audio::ChannelIsActive(playback::Player().output) != state; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return audio::ChannelIsActive(playback::Player().output) == state;
  }
  static std::string Payload(const char* name) {
    std::vector<char> bytes = testsupport::ReadFileBytes(Media(name));
    return std::string(bytes.begin(), bytes.end());
  }

  static TempDir* dir_;
  RecordingShell shell_;
};
TempDir* StatusLineTest::dir_ = nullptr;

TEST_F(StatusLineTest, NothingLoaded) {
  app::StatusLine line = Texts();
  EXPECT_EQ(line.time, kNoTime);
  EXPECT_EQ(line.volume, "Vol: 100%");
  EXPECT_EQ(line.state, "");
  EXPECT_EQ(app::StatusBitrate(), 0);
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane");
  // A current index past the end is not a current entry.
  playback::ThePlaylist().entries = {dir_->file("a.wav")};
  playback::ThePlaylist().current = 1;
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane");
}

TEST_F(StatusLineTest, LeftAsItIsWhileOpeningOrStartingAnItem) {
  playback::Player().opening = true;
  EXPECT_FALSE(app::StatusLineTexts().has_value());
  playback::Player().opening = false;
  playback::ThePlaylist().busy = true;
  EXPECT_FALSE(app::StatusLineTexts().has_value());
  playback::ThePlaylist().busy = false;
  EXPECT_TRUE(app::StatusLineTexts().has_value());
}

TEST_F(StatusLineTest, VolumeIsRoundedHalfUp) {
  struct Case {
    float volume;
    const char* text;
  } cases[] = {
      {1.0f, "Vol: 100%"}, {0.555f, "Vol: 56%"}, {0.554f, "Vol: 55%"},
      {0.0f, "Vol: 0%"},   {0.02f, "Vol: 2%"},   {4.0f, "Vol: 400%"},  // amplified
  };
  for (const Case& c : cases) {
    effects::StoreEffectValue(effects::kVolume, c.volume);
    EXPECT_EQ(Texts().volume, c.text) << c.volume;
  }
}

TEST_F(StatusLineTest, FileInEachTransportState) {
  ASSERT_TRUE(Open(Media("tone.wav"))) << shell_.LastBox();
  app::StatusLine line = Texts();
  EXPECT_EQ(line.state, "Playing | 1411 kbps");
  EXPECT_TRUE(line.time.ends_with(" / 0:02")) << line.time;

  playback::PauseCommand();
  playback::SeekAbsolute(1.2);
  line = Texts();
  EXPECT_EQ(line.time, "0:01 / 0:02");
  EXPECT_EQ(line.state, "Paused | 1411 kbps");

  playback::StopCommand();  // a file stays loaded, back at its start
  line = Texts();
  EXPECT_EQ(line.time, "0:00 / 0:02");
  EXPECT_EQ(line.state, "Stopped | 1411 kbps");

  playback::ReleaseStreams();  // no output stream: empty state, default time
  line = Texts();
  EXPECT_EQ(line.time, kNoTime);
  EXPECT_EQ(line.state, "");
}

TEST_F(StatusLineTest, CaptionNamesTheTagsOrTheFile) {
  ASSERT_TRUE(Open(Media("tagged.mp3"))) << shell_.LastBox();
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - Band - Song");
  app::Settings().ShowTitleInWindow = false;
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane");
  app::Settings().ShowTitleInWindow = true;

  ASSERT_TRUE(Open(Media("tone.wav"))) << shell_.LastBox();
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - tone.wav");
  app::Settings().ShowTitleInWindow = false;
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane");
  app::Settings().ShowTitleInWindow = true;
  // The entry names the caption even when it could not be opened.
  playback::ReleaseStreams();
  playback::ThePlaylist().entries = {dir_->file("missing.ogg")};
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - missing.ogg");
}

TEST_F(StatusLineTest, UntaggedFileInFrench) {
  LoadTranslationTables();
  SetLanguage("fr");
  ASSERT_TRUE(Open(Media("tone.wav"))) << shell_.LastBox();
  playback::PauseCommand();
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - tone.wav");
  app::StatusLine line = Texts();
  EXPECT_EQ(line.volume, "Vol : 100%");
  EXPECT_EQ(line.state, "En pause | 1411 kbps");
}

TEST_F(StatusLineTest, LiveRadioKeepsTheDefaultTimeAndShowsItsBitrate) {
  testsupport::IcyServer server;
  testsupport::IcyRoute route;
  route.icy_name = "Loopback FM";
  route.icy_br = 128;
  route.metaint = 4096;
  route.titles = {"Band - Song"};
  route.payload = Payload("radio.mp3");
  server.SetRoute("/live", route);
  ASSERT_TRUE(Open(server.Url("/live"))) << shell_.LastBox();
  ASSERT_TRUE(WaitForState(audio::ACTIVE_PLAYING));
  app::StatusLine line = Texts();
  EXPECT_EQ(line.time, kNoTime);
  EXPECT_EQ(line.state, "Playing | 128 kbps");
  // The station names the caption until the first stream title arrives.
  for (int i = 0; i < 250 && app::WindowTitleText() == "Sonderlane - Loopback FM"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - Band - Song");
  // Stopping a live stream releases it: the caption falls back to the address, whole.
  playback::StopCommand();
  EXPECT_EQ(Texts().state, "");
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - " + server.Url("/live"));
}

TEST_F(StatusLineTest, VariableBitrateIsMarked) {
  ASSERT_TRUE(Open(Media("vbr.ogg"))) << shell_.LastBox();
  // The decoder notices the varying packets as it reads them.
  for (int i = 0; i < 100 && Texts().state.find("VBR") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(app::StatusBitrate(), 0);
  EXPECT_EQ(Texts().state, "Playing | ~" + std::to_string(app::StatusBitrate()) + " kbps VBR");
}

TEST_F(StatusLineTest, BitrateReadAtOpenStandsInForTheInformationChannel) {
  ASSERT_TRUE(Open(Media("tone.wav"))) << shell_.LastBox();
  playback::Player().bitrate = 200;  // the information channel's own figure comes first
  EXPECT_EQ(Texts().state, "Playing | 1411 kbps");
  playback::Player().info_channel = 0;  // nothing to ask: the bitrate stored at open is shown
  EXPECT_EQ(Texts().state, "Playing | 200 kbps");
  playback::Player().bitrate = 0;  // no bitrate at all: the state alone, without a separator
  EXPECT_EQ(Texts().state, "Playing");
}

TEST_F(StatusLineTest, StreamsWithoutBitrateOfTheirOwnAndStalledStreams) {
  testsupport::IcyServer server;
  testsupport::IcyRoute flac;
  flac.content_type = "audio/flac";
  flac.icy_br = 96;
  flac.payload = Payload("radio.flac");
  server.SetRoute("/flac", flac);
  testsupport::IcyRoute stalling;
  stalling.icy_br = 128;
  stalling.payload = Payload("radio.mp3");
  // Three seconds of audio, then nothing: less than the four seconds the stream is told to
  // wait for before it plays.
  stalling.stall_after = 48000;
  server.SetRoute("/stall", stalling);
  audio::SetConfig(audio::CONFIG_NET_START_MS, 4000);
  audio::SetConfig(audio::CONFIG_NET_OPEN_TIMEOUT, 1000);  // the open waits that long for them

  ASSERT_TRUE(Open(server.Url("/flac"))) << shell_.LastBox();
  ASSERT_TRUE(WaitForState(audio::ACTIVE_PLAYING));
  EXPECT_EQ(Texts().state, "Playing | 96 kbps");  // from the icy-br header
  playback::ReleaseStreams();

  ASSERT_TRUE(Open(server.Url("/stall"))) << shell_.LastBox();
  ASSERT_TRUE(WaitForState(audio::ACTIVE_STALLED));
  // A stalled stream names no state; the bitrate then stands alone.
  EXPECT_EQ(Texts().state, "128 kbps");
  EXPECT_EQ(Texts().time, kNoTime);
  playback::ReleaseStreams();  // before the server waits for its connections to close
  audio::SetConfig(audio::CONFIG_NET_START_MS, 500);
  audio::SetConfig(audio::CONFIG_NET_OPEN_TIMEOUT, 5000);
}

// A video through the real engine (null output and sound): its time, state and caption come
// from the engine, and the state says that the video area shows.
TEST_F(StatusLineTest, AVideoShowsTheEnginesTimeStateAndTitle) {
  const std::string clip = dir_->file("clip.mkv");
  ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi "
                             "-i sine -c:v mpeg4 -c:a aac -t 3 -metadata title=\"Test Film\" \"" +
                             clip + "\""),
            0);
  video::SetEngineOptionOverridesForTesting({{"vo", "null"}, {"ao", "null"}});
  video::RegisterVideoBackend();
  ASSERT_TRUE(Open(clip));
  ASSERT_EQ(playback::Player().kind, playback::MediaKind::Video);
  ASSERT_TRUE(shell_.RunTasksUntil([] { return video::VideoPosition() >= 1.0; }, 10000));
  app::StatusLine line = Texts();
  EXPECT_TRUE(line.time == "0:01 / 0:03" || line.time == "0:02 / 0:03") << line.time;
  EXPECT_EQ(line.state, "Playing | Video");
  EXPECT_EQ(app::WindowTitleText(), "Sonderlane - Test Film");
  playback::PauseCommand();
  ASSERT_TRUE(shell_.RunTasksUntil([] { return video::VideoIsPaused(); }, 5000));
  EXPECT_EQ(Texts().state, "Paused | Video");
  playback::StopCommand();
  EXPECT_EQ(Texts().time, kNoTime);
  EXPECT_EQ(Texts().state, "");
  video::ShutdownVideoEngine();
  video::UnregisterVideoBackend();
}

}  // namespace

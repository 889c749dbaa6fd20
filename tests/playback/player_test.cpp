// Opening media: the player state after an open, the tempo fallback, network streams, the
// recent-files list, and the exact text of every failure.
#include <gtest/gtest.h>

#include <fstream>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "log_capture.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tempo.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

// Every test starts from default playback and effect settings, a device at 44100 Hz, and a reset
// player; TearDown shuts the engine so no output outlives the test.
class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("sine.ogg"), 1000, 3.0));
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("sine.mp3"), 1000, 3.0));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 3000);
    playback::ResetPlaybackForTesting();
  }
  void TearDown() override { playback::ShutdownAudioEngine(); }
  static std::string File(const std::string& name) { return dir_->file(name); }
  // Opens `path` as the only playlist entry, with the failure message the playlist shows.
  bool Open(const std::string& path) {
    playback::ThePlaylist().entries = {path};
    playback::ThePlaylist().current = 0;
    playback::OpenResult result = playback::OpenMedia(path);
    // The failure is reported as the playlist reports it. With one entry a message box is shown,
    // while in a longer list the failure only reaches the log.
    playback::ReportOpenFailure(path, result);
    return result.ok();
  }

  static TempDir* dir_;
  RecordingShell shell_;
};
TempDir* PlayerTest::dir_ = nullptr;

TEST(IsUrl, Schemes) {
  struct Case {
    const char* text;
    bool url;
  } cases[] = {{"http://x", true},  {"HTTPS://x", true}, {"Ftp://host/a", true},
               {"mms://x", false},  {"/home/a.mp3", false}, {"http:/x", false}, {"", false}};
  // The scheme is matched without regard to case and only for http, https and ftp; "http:/x" fails
  // because it has one slash.
  for (auto& c : cases) EXPECT_EQ(playback::IsUrl(c.text), c.url) << c.text;
}

TEST_F(PlayerTest, OpeningAFilePlaysItThroughTheTempoStage) {
  // Started as the playlist starts an item, which refreshes the window once it plays.
  playback::ThePlaylist().entries = {File("sine.ogg")};
  playback::PlayItem(0, true);
  // PlayItem, not Open, is used so that the window refreshes counted below take place.
  ASSERT_NE(playback::Player().output, 0u) << shell_.LastBox();
  playback::PlayerState& p = playback::Player();
  EXPECT_EQ(p.kind, playback::MediaKind::Audio);
  EXPECT_EQ(p.source, 0u);  // the SoundTouch output owns it
  EXPECT_NE(p.info_channel, 0u);
  EXPECT_NE(p.output, 0u);
  EXPECT_FALSE(p.opening);
  EXPECT_FALSE(p.live);
  EXPECT_EQ(p.source_rate, 44100.0f);
  EXPECT_GT(p.bitrate, 0);
  EXPECT_EQ(audio::ChannelIsActive(p.output), audio::ACTIVE_PLAYING);
  // The tempo stage reports the length of the three-second source.
  EXPECT_NEAR(effects::CurrentTempoProcessor()->GetLengthSeconds(), 3.0, 0.01);
  EXPECT_GE(shell_.title_updates, 1);
  EXPECT_GE(shell_.status_updates, 1);
  EXPECT_TRUE(shell_.boxes.empty());
}

// Auto-advance on gives 0; off gives 1 (paused), unless repeat mode 1 is set, which gives 0 again.
TEST_F(PlayerTest, EndOfMediaPostsNextWithThePausedFlag) {
  // The end sync only tells the UI thread; there the next-track command takes its paused flag
  // from the settings (which the sync thread may not read).
  struct Case {
    bool auto_advance;
    int repeat;
    long lparam;
  } cases[] = {{true, 0, 0}, {false, 0, 1}, {false, 1, 0}};
  for (const Case& c : cases) {
    playback::Settings().AutoAdvance = c.auto_advance;
    playback::Settings().RepeatMode = c.repeat;
    shell_.messages.clear();
    ASSERT_TRUE(Open(File("sine.ogg")));
    // Jumping to 2.8 s of the 3 s file makes the end come within a fraction of a second of
    // waiting.
    effects::CurrentTempoProcessor()->SetPositionSeconds(2.8);
    ASSERT_TRUE(shell_.WaitMessage(shell::kOutputEnded, 3000));
    // The flag is read on the test's thread after the end message, as the UI thread would read it.
    EXPECT_EQ(playback::NextTrackParamAtEnd(), c.lparam);
  }
}

TEST_F(PlayerTest, SettingsShapeTheOutput) {
  effects::StoreEffectValue(effects::kTempo, 50);
  effects::StoreEffectValue(effects::kPitch, 3);
  effects::StoreEffectValue(effects::kRate, 1.5f);
  ASSERT_TRUE(Open(File("sine.mp3")));
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  EXPECT_EQ(tp->GetTempo(), 50);
  EXPECT_EQ(tp->GetPitch(), 3);
  float freq = 0;
  audio::ChannelGetAttribute(playback::Player().output, audio::ATTRIB_FREQ, &freq);
  // The rate scales the output frequency: 1.5 × 44100 = 66150 Hz.
  EXPECT_FLOAT_EQ(freq, 1.5f * 44100);
}

TEST_F(PlayerTest, EachTempoAlgorithmPlaysAndOneThatCannotStartFallsBackForThatFileOnly) {
  for (int algorithm : {1, 2, 7}) {
    effects::Settings().TempoAlgorithm = algorithm;
    ASSERT_TRUE(Open(File("sine.ogg"))) << algorithm;
    // Algorithms 1 and 2 run as chosen, while 7 reports id 0, the fallback.
    EXPECT_EQ(effects::CurrentTempoProcessor()->AlgorithmId(), algorithm == 7 ? 0 : algorithm);
    EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PLAYING);
  }
  // The speech stream takes no rate below 4 kHz: that file plays through SoundTouch, and the
  // next one tries the speech stream again.
  ASSERT_TRUE(testsupport::MakeSine(File("low.wav"), 300, 1.0, 3000, 1));
  effects::Settings().TempoAlgorithm = 1;
  // At 3000 Hz the file is below the speech stream's 4 kHz floor, so it falls back to id 0.
  ASSERT_TRUE(Open(File("low.wav")));
  EXPECT_EQ(effects::CurrentTempoProcessor()->AlgorithmId(), 0);
  ASSERT_TRUE(Open(File("sine.ogg")));
  // The fallback is not stored in the settings: the next file runs algorithm 1 again.
  EXPECT_EQ(effects::CurrentTempoProcessor()->AlgorithmId(), 1);
}

TEST_F(PlayerTest, CapitalExtensionsOpenAndMidiTakesTheMidiPath) {
  std::filesystem::copy_file(File("sine.mp3"), File("LOUD.MP3"),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(Open(File("LOUD.MP3")));
  // A one-note MIDI file with a capitalised extension.
  const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 60, 100,
                                0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  testsupport::WriteFileBytes(File("TUNE.MID"), std::string(reinterpret_cast<const char*>(midi), sizeof midi));
  // The interpolation setting is on before the MIDI open, so the MIDI path opens with it set.
  playback::Settings().SincInterp = true;
  ASSERT_TRUE(Open(File("TUNE.MID"))) << shell_.LastBox();
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(playback::Player().info_channel, &info));
  // The type is read from the info channel, which shows that the file went through the MIDI path
  // despite its capital extension.
  EXPECT_EQ(info.ctype, audio::CTYPE_STREAM_MIDI);
}

// Each case checks three things: the box text with only the file's base name, the log line with
// the audio error code, and that the player is left with no output and not opening.
TEST_F(PlayerTest, FileFailuresShowTheirReason) {
  testsupport::WriteFileBytes(File("notes.mp3"), "This is a shopping list, not a song.\n");
  auto whole = testsupport::ReadFileBytes(File("sine.mp3"));
  // The first 300 bytes of a real MP3 make a truncated file.
  testsupport::WriteFileBytes(File("cut.mp3"), std::string(whole.begin(), whole.begin() + 300));
  testsupport::WriteFileBytes(File("film.rmvb"), "not a real video");
  testsupport::LogCapture log;
  struct Case {
    std::string path;
    std::string text;
    std::string logged;  // the cause in the log line, before "; message shown"
  } cases[] = {
      {File("missing.ogg"), "Cannot play file:\nmissing.ogg\n\nCould not open the file.",
       "(audio error 2: Could not open the file.)"},
      {File("notes.mp3"), "Cannot play file:\nnotes.mp3\n\nUnsupported file format.",
       "(audio error 41: Unsupported file format.)"},
      {File("film.rmvb"), "Cannot play file:\nfilm.rmvb\n\nUnsupported file format.",
       "(audio error 41: Unsupported file format.)"},
  };
  for (const Case& c : cases) {
    shell_.boxes.clear();
    EXPECT_FALSE(Open(c.path)) << c.path;
    EXPECT_NE(log.Find({"[PLAY] Cannot open " + c.path + ": the decoder refused the file " +
                        c.logged + "; message shown"}),
              "")
        << log.All();
    // A single-entry playlist shows one box per failure.
    ASSERT_EQ(shell_.boxes.size(), 1u) << c.path;
    EXPECT_EQ(shell_.boxes[0].text, c.text);
    EXPECT_EQ(shell_.boxes[0].caption, "Sonderlane");
    EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Error);
    EXPECT_EQ(playback::Player().output, 0u);
    EXPECT_FALSE(playback::Player().opening);
  }
  // A truncated file plays what it holds, or is refused with the format reason.
  shell_.boxes.clear();
  // The decoder may play the truncated frames, so only a refusal is checked, and only for its
  // text.
  if (!Open(File("cut.mp3"))) {
    EXPECT_EQ(shell_.LastBox(), "Cannot play file:\ncut.mp3\n\nUnsupported file format.");
  }
}

// Silent to the user, but not to the log: the entry and its code are there.
TEST_F(PlayerTest, FailuresInALongerPlaylistAreSilent) {
  testsupport::LogCapture log;
  // With two entries, the same failure that shows a box in a one-entry list is only logged.
  playback::ThePlaylist().entries = {File("missing.ogg"), File("sine.ogg")};
  playback::OpenResult result = playback::OpenMedia(File("missing.ogg"));
  EXPECT_EQ(result.error, playback::OpenError::File);
  EXPECT_EQ(result.code, audio::ERROR_FILEOPEN);
  playback::ReportOpenFailure(File("missing.ogg"), result);
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_EQ(log.Find({"Cannot open"}),
            "[PLAY] Cannot open " + File("missing.ogg") +
                ": the decoder refused the file (audio error 2: Could not open the file.); "
                "skipped unheard in a list of 2");
}

TEST_F(PlayerTest, VideoWithoutTheVideoEngineShowsWhereToGetIt) {
  EXPECT_FALSE(Open("/videos/Holiday.MKV"));
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Information);
  const std::string& t = shell_.boxes[0].text;
  // rfind from position 0 matches only at the start, so this checks a prefix; the install lines in
  // between are not fixed.
  EXPECT_EQ(t.rfind("Cannot play video file:\nHoliday.MKV\n\nSonderlane needs libmpv to play video files.\n\n"
                    "Install the libmpv library (package libmpv2):\n", 0), 0u) << t;
  EXPECT_NE(t.find("\n\nThen start Sonderlane again. It looks for libmpv.so.2, then libmpv.so.1."),
            std::string::npos);
}

TEST_F(PlayerTest, UrlFailures) {
  testsupport::LogCapture log;
  // ftp:// goes to the URL path and is refused there.
  EXPECT_FALSE(Open("ftp://example.invalid/a.mp3"));
  EXPECT_EQ(log.Find({"ftp://"}),
            "[PLAY] Cannot open ftp://example.invalid/a.mp3: not an "
            "http:// or https:// address; message shown");
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].text, "Only http:// and https:// URLs are supported.");
  EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Warning);

  // A loopback port nobody listens on.
  testsupport::IcyServer probe;
  // The port is taken from a server that is then stopped, so connecting to it is refused.
  int port = probe.port();
  probe.Stop();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/radio";
  shell_.boxes.clear();
  EXPECT_FALSE(Open(url));
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].text, "Cannot play URL:\n" + url +
                                      "\n\nError: Could not connect to URL. (code 2)");
  EXPECT_EQ(log.Find({"[PLAY]", url}),
            "[PLAY] Cannot open " + url +
                ": the stream did not open (audio error 2: Could not connect to URL.); message "
                "shown");
  // Opening itself tells nobody: the caller decides.
  shell_.boxes.clear();
  // OpenUrl alone reports through its result, and the box comes only from ReportOpenFailure.
  EXPECT_EQ(playback::OpenUrl(url).error, playback::OpenError::Url);
  EXPECT_TRUE(shell_.boxes.empty());
}

TEST(UrlFailureText, LongAddressesAreCutAt100) {
  std::string hundred = "http://h/" + std::string(91, 'a');
  ASSERT_EQ(hundred.size(), 100u);
  // An address of exactly 100 characters is shown whole.
  EXPECT_EQ(playback::UrlOpenFailureText(hundred, 40),
            "Cannot play URL:\n" + hundred + "\n\nError: Connection timed out. (code 40)");
  // With 101 characters, the first 100 are kept and "..." is added.
  EXPECT_EQ(playback::UrlOpenFailureText(hundred + "b", -1),
            "Cannot play URL:\n" + hundred + "...\n\nError: Could not open stream. (code -1)");
  // File failures name only the base name; code 44 has its own reason, while 99 has none and gives
  // "Unknown error."
  EXPECT_EQ(playback::FileOpenFailureText("/a/b/c.flac", 44), "Cannot play file:\nc.flac\n\nRequired codec is not available.");
  EXPECT_EQ(playback::FileOpenFailureText("c.flac", 99), "Cannot play file:\nc.flac\n\nUnknown error.");
}

TEST_F(PlayerTest, LiveRadioIgnoresTempoAndRateButKeepsPitch) {
  testsupport::IcyServer server;
  auto bytes = testsupport::ReadFileBytes(File("sine.mp3"));
  testsupport::IcyRoute route;
  route.icy_name = "Loopback FM";
  route.metaint = 8192;
  route.titles = {"Band - Song", "Band - Next"};
  // The second title follows 16384 bytes in; the server sends 64000 bytes a second.
  route.title_every = 16384;
  route.payload.assign(bytes.begin(), bytes.end());
  route.bytes_per_second = 64000;
  server.SetRoute("/live", route);
  effects::StoreEffectValue(effects::kTempo, 50);
  effects::StoreEffectValue(effects::kPitch, 2);
  effects::StoreEffectValue(effects::kRate, 2.0f);
  ASSERT_TRUE(Open(server.Url("/live"))) << shell_.LastBox();
  playback::PlayerState& p = playback::Player();
  EXPECT_TRUE(p.live);
  // On a live stream tempo is forced to 0 while pitch stays 2, and the rate is not applied: the
  // frequency equals the source rate.
  EXPECT_EQ(effects::CurrentTempoProcessor()->GetTempo(), 0);
  EXPECT_EQ(effects::CurrentTempoProcessor()->GetPitch(), 2);
  float freq = 0;
  audio::ChannelGetAttribute(p.output, audio::ATTRIB_FREQ, &freq);
  EXPECT_FLOAT_EQ(freq, p.source_rate);
  float buffer = 0;
  audio::ChannelGetAttribute(p.output, audio::ATTRIB_BUFFER, &buffer);
  EXPECT_FLOAT_EQ(buffer, 1.0f);
  // A new title reaches the main window as a message.
  EXPECT_TRUE(shell_.WaitMessage(shell::kStreamMetadata, 5000));
}

// Eleven additions leave ten entries, newest first, so /music/0.mp3 is dropped.
TEST(RecentFiles, TenMostRecentWithoutDuplicates) {
  playback::ResetSettings();
  effects::ResetSettings();
  for (int i = 0; i < 11; ++i) playback::AddRecentFile("/music/" + std::to_string(i) + ".mp3");
  auto& list = playback::Settings().RecentFiles;
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "/music/10.mp3");
  EXPECT_EQ(list.back(), "/music/1.mp3");
  // A path equal but for case replaces the old entry and moves to the front, so the size stays 10.
  playback::AddRecentFile("/MUSIC/5.MP3");
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "/MUSIC/5.MP3");
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& e) { return e == "/music/5.mp3"; }), 0);
  // Neither an empty path nor a URL is added: the front entry stays as it was.
  playback::AddRecentFile("");
  playback::AddRecentFile("http://radio/stream");
  EXPECT_EQ(list.front(), "/MUSIC/5.MP3");
}

}  // namespace

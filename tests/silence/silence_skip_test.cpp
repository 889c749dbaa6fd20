// Skipping silence on the sources playback makes: with the setting on, a file of tone bursts 2 s
// apart comes out shorter by what its pauses lose and the key says the time saved; the switch
// says itself and takes effect on a source already made; a file on a server skips its pauses as it
// plays, live radio never; the position heard in playback jumps over each cut, in the file's
// seconds; the saved-time sentences.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "engine.h"
#include "icy_server.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "recording_shell.h"
#include "silence_skip.h"

namespace {

constexpr int kRate = 44100;
// Five bursts of 0.5 s, a pause of 2 s after each but the last: 10.5 s.
constexpr double kFileSeconds = 10.5;
constexpr double kSavedSeconds = 4 * (2.0 - 0.5);

class SilenceSkipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    ASSERT_EQ(testsupport::Run(
                  "ffmpeg -v error -y -f lavfi -i "
                  "\"aevalsrc='if(lt(mod(t,2.5),0.5),0.3*sin(2*PI*440*t),0)':s=44100:d=10.5\" "
                  "-c:a flac '" +
                  media_->file("bursts.flac") + "'"),
              0);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(audio::Init(0, kRate, 0));
    playback::Settings() = playback::PlaybackSettings{};
    playback::AddSourceListener(silence::OnSourceCreated, true);
  }
  void TearDown() override {
    playback::AddSourceListener(nullptr);
    playback::Player().info_channel = 0;
    playback::Settings() = playback::PlaybackSettings{};
    audio::Free();
  }
  static audio::HSTREAM Source() {
    int error = 0;
    const audio::HSTREAM s = playback::CreateLocalSource(media_->file("bursts.flac"), &error);
    EXPECT_NE(s, 0u) << error;
    return s;
  }
  static double SecondsLeft(audio::HSTREAM s) {
    std::vector<float> block(8192);
    double frames = 0;
    for (;;) {
      const audio::DWORD got = audio::ChannelGetData(s, block.data(), block.size() * sizeof(float));
      if (got == static_cast<audio::DWORD>(-1) || got == 0) break;
      frames += got / sizeof(float);
    }
    return frames / kRate;
  }

  static testsupport::TempDir* media_;
  testsupport::RecordingShell shell_;
};
testsupport::TempDir* SilenceSkipTest::media_ = nullptr;

TEST_F(SilenceSkipTest, PausesShortenedAndTheTimeSavedSpoken) {
  playback::Settings().SkipSilence = true;
  const audio::HSTREAM s = Source();
  playback::Player().info_channel = s;
  const double played = SecondsLeft(s);
  EXPECT_NEAR(kFileSeconds - played, kSavedSeconds, kSavedSeconds * 0.05);
  EXPECT_NEAR(silence::SecondsSavedInFileHeard(), kFileSeconds - played, 1e-6);
  silence::SpeakTimeSaved();
  ASSERT_FALSE(shell_.spoken.empty());
  EXPECT_EQ(shell_.spoken.back(), "Saved 6 seconds");
  audio::StreamFree(s);
}

TEST_F(SilenceSkipTest, TheSwitchActsOnASourceAlreadyMade) {
  const audio::HSTREAM s = Source();
  playback::Player().info_channel = s;
  silence::SpeakTimeSaved();
  EXPECT_EQ(shell_.spoken.back(), "No silence skipped");
  // Off: the file whole. Switched on once 1 s was read: the later pauses are cut.
  std::vector<float> block(kRate);
  ASSERT_EQ(audio::ChannelGetData(s, block.data(), block.size() * sizeof(float)),
            block.size() * sizeof(float));
  silence::ToggleSkipSilence();
  EXPECT_EQ(shell_.spoken.back(), "Skip silence on");
  EXPECT_TRUE(playback::Settings().SkipSilence);
  const double played = 1.0 + SecondsLeft(s);
  // The first pause is judged from where the switch found it (1.5 s of it left): it loses 1 s.
  const double saved = 3 * (2.0 - 0.5) + (1.5 - 0.5);
  EXPECT_NEAR(kFileSeconds - played, saved, saved * 0.05);
  silence::ToggleSkipSilence();
  EXPECT_EQ(shell_.spoken.back(), "Skip silence off");
  EXPECT_FALSE(playback::Settings().SkipSilence);
  audio::StreamFree(s);
  // A source made while it is off is not touched.
  const audio::HSTREAM whole = Source();
  EXPECT_NEAR(SecondsLeft(whole), kFileSeconds, 1e-3);
  audio::StreamFree(whole);
}

TEST_F(SilenceSkipTest, AFileOnAServerSkipsLiveRadioNever) {
  ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -i '" + media_->file("bursts.flac") +
                             "' -c:a libmp3lame -b:a 64k '" + media_->file("bursts.mp3") + "'"),
            0);
  const std::vector<char> bytes = testsupport::ReadFileBytes(media_->file("bursts.mp3"));
  testsupport::IcyServer server;
  ASSERT_TRUE(server.ok());
  server.SetRoute("/file.mp3",
                  testsupport::HttpAnswer(std::string(bytes.begin(), bytes.end()), "audio/mpeg"));
  testsupport::IcyRoute live;
  live.payload.assign(bytes.begin(), bytes.end());
  live.bytes_per_second = 16000;
  server.SetRoute("/live", live);
  playback::Settings().SkipSilence = true;
  audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
  playback::ResetPlaybackForTesting();
  // Seconds saved once the first pause has been read (it plays in real time, a buffer ahead).
  auto saved_after_first_pause = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    double saved = 0;
    while (std::chrono::steady_clock::now() < until && saved <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      saved = audio::StreamGetSilenceSkipped(playback::Player().info_channel);
    }
    return saved;
  };
  ASSERT_TRUE(playback::OpenUrl(server.Url("/file.mp3")).ok());
  EXPECT_FALSE(playback::Player().live);
  EXPECT_NEAR(saved_after_first_pause(), 1.5, 0.1);
  ASSERT_TRUE(playback::OpenUrl(server.Url("/live")).ok());
  EXPECT_TRUE(playback::Player().live);
  EXPECT_EQ(saved_after_first_pause(), 0.0);
  playback::ShutdownAudioEngine();
  ASSERT_TRUE(audio::Init(0, kRate, 0));  // as TearDown finds it
}

TEST_F(SilenceSkipTest, ThePositionHeardJumpsOverEachCut) {
  playback::Settings().SkipSilence = true;
  audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
  playback::ResetPlaybackForTesting();
  ASSERT_TRUE(playback::OpenMedia(media_->file("bursts.flac")).ok());
  const audio::HSTREAM out = playback::Player().output;
  EXPECT_NEAR(audio::ChannelBytes2Seconds(out, audio::ChannelGetLength(out, audio::POS_BYTE)),
              kFileSeconds, 1e-3);
  // Played in real time: the position moves with the clock and leaps each pause's cut at once.
  std::vector<double> jumps;
  double last = 0;
  const auto start = std::chrono::steady_clock::now();
  while (audio::ChannelIsActive(out) == audio::ACTIVE_PLAYING &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(9)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double now =
        audio::ChannelBytes2Seconds(out, audio::ChannelGetPosition(out, audio::POS_BYTE));
    EXPECT_GE(now, last - 1e-6);
    if (now - last > 0.5) jumps.push_back(now - last);
    last = now;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(jumps.size(), 4u);
  for (double jump : jumps) EXPECT_NEAR(jump, 1.46, 0.08);
  // The file heard to its end in its length less the cuts.
  EXPECT_NEAR(wall, kFileSeconds - 4 * 1.46, 0.3);
  playback::ShutdownAudioEngine();
  ASSERT_TRUE(audio::Init(0, kRate, 0));
}

TEST(SilenceSavedText, Sentences) {
  const std::pair<double, const char*> cases[] = {
      {0, "No silence skipped"},
      {0.4, "Saved less than 1 second"},
      {5.6, "Saved 6 seconds"},
      {72, "Saved 1 minutes, 12 seconds"},
      {3725, "Saved 1 hours, 2 minutes, 5 seconds"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(silence::SavedText(seconds), text) << seconds;
}

}  // namespace

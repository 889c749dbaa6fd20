// The audio engine: starting on the saved device, the format-module report, and switching
// devices with the item reopened at the same place and in the same state.
#include <gtest/gtest.h>

#include <chrono>

#include "audio.h"
#include "engine.h"
#include "media.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "settings.h"
#include "tempo.h"

using testsupport::RecordingShell;

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = AppSettings{};
    Settings().UpdatePeriod = 20;
    playback::ThePlaylist() = playback::Playlist{};
  }
  void TearDown() override { playback::ShutdownAudioEngine(); }
  RecordingShell shell_;
};

TEST_F(EngineTest, EmptyOrVanishedDeviceNameStartsOnTheDefault) {
  EXPECT_EQ(playback::FindOutputDevice(""), -1);
  Settings().DeviceName = "A headset that was unplugged";
  ASSERT_TRUE(playback::InitAudioEngine());
  EXPECT_LE(playback::CurrentOutputDevice(), 0);  // the default device, or no sound on a bare machine
  EXPECT_EQ(Settings().DeviceName, "");
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_EQ(playback::OutputDeviceName(0), "");
  EXPECT_EQ(playback::OutputDeviceName(-1), "");
  EXPECT_EQ(playback::OutputDeviceName(999), "");
}

TEST_F(EngineTest, NamedDevicesAreFoundByExactName) {
  audio::DeviceInfo info;
  if (!audio::GetDeviceInfo(1, &info)) GTEST_SKIP() << "this machine lists no output device";
  EXPECT_EQ(playback::FindOutputDevice(info.name), 1);
  EXPECT_EQ(playback::OutputDeviceName(1), info.name);
  std::string other_case = info.name;
  for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (other_case != info.name) {
    EXPECT_EQ(playback::FindOutputDevice(other_case), -1);
  }
}

TEST_F(EngineTest, FormatModuleReport) {
  ASSERT_TRUE(playback::InitAudioEngine());
  std::string report = playback::LoadedPluginsReport();
  size_t nl = report.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(report.rfind("Loaded: ", 0), 0u);
  EXPECT_EQ(report.substr(nl + 1, 8), "Failed: ");
  EXPECT_EQ(playback::LoadedPlugins().size() + playback::FailedPlugins().size(), 12u);
  // FLAC and MIDI are always there; CD audio never is on this platform.
  EXPECT_NE(report.find("flac"), std::string::npos);
  EXPECT_NE(std::find(playback::LoadedPlugins().begin(), playback::LoadedPlugins().end(), "midi"), playback::LoadedPlugins().end());
  EXPECT_NE(std::find(playback::FailedPlugins().begin(), playback::FailedPlugins().end(), "cd"), playback::FailedPlugins().end());
}

TEST_F(EngineTest, SwitchingDevicesReopensAtTheSamePlaceAndState) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::MakeSine(dir.file("long.ogg"), 440, 62.0, 22050, 1, "-q:a 0"));
  ASSERT_TRUE(playback::InitAudioEngine());
  playback::ThePlaylist().entries = {dir.file("long.ogg")};
  playback::ThePlaylist().current = 0;
  for (bool paused : {true, false}) {
    ASSERT_TRUE(playback::OpenMedia(playback::ThePlaylist().entries[0]).ok());
    effects::CurrentTempoProcessor()->SetPositionSeconds(60.0);
    auto sought = std::chrono::steady_clock::now();
    if (paused) audio::ChannelPause(playback::Player().output);
    ASSERT_TRUE(playback::SwitchOutputDevice(0));  // the no-sound output is always there
    EXPECT_EQ(playback::CurrentOutputDevice(), 0);
    ASSERT_NE(playback::Player().output, 0u);
    // Paused, it stays at 1:00; playing, it moves on in real time from there.
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - sought).count();
    double pos = effects::CurrentTempoProcessor()->GetPositionSeconds();
    EXPECT_GE(pos, 59.95);
    EXPECT_LE(pos, 60.0 + (paused ? 0.05 : since + 0.05));
    EXPECT_EQ(audio::ChannelIsActive(playback::Player().output),
              paused ? audio::ACTIVE_PAUSED : audio::ACTIVE_PLAYING);
  }
}

}  // namespace

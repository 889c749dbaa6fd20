// The audio engine: starting on the saved device, the format-module report, and switching
// devices with the item reopened at the same place and in the same state, or falling back to
// the default device and to no sound when the chosen one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "log_capture.h"
#include "media.h"
#include "midi_source.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tempo.h"

using testsupport::RecordingShell;

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    playback::Settings().UpdatePeriod = 20;
    playback::ResetPlaybackForTesting();
  }
  void TearDown() override { playback::ShutdownAudioEngine(); }
  RecordingShell shell_;
};

// Puts SDL on its disk driver, which plays into `file` in real time (and fails to open when the
// file cannot be made; SDL reads the name at every open). False when SDL already runs on
// another driver in this process (CTest runs each test in a process of its own).
bool UseDiskDriver(const std::string& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  audio::DeviceInfo info;
  return audio::GetDeviceInfo(1, &info) && info.driver == "disk";
}

// The frequency of the last `seconds` the disk driver wrote to `file` (float stereo 44100),
// once that much is there; 0 otherwise.
double HeardFrequency(const std::string& file, double seconds) {
  const std::size_t frame = 2 * sizeof(float);
  const std::size_t want = static_cast<std::size_t>(seconds * 44100);
  std::vector<char> bytes = testsupport::ReadFileBytes(file);
  const std::size_t frames = bytes.size() / frame;
  if (frames < want) return 0;
  std::vector<float> tail(2 * want);
  std::memcpy(tail.data(), bytes.data() + (frames - want) * frame, want * frame);
  return testsupport::MeasureFrequency(tail.data(), want, 2, 44100);
}

double Seconds() { return effects::CurrentTempoProcessor()->GetPositionSeconds(); }

TEST_F(EngineTest, EmptyOrVanishedDeviceNameStartsOnTheDefault) {
  testsupport::LogCapture log;
  EXPECT_EQ(playback::FindOutputDevice(""), -1);
  playback::Settings().DeviceName = "A headset that was unplugged";
  ASSERT_TRUE(playback::InitAudioEngine());
  EXPECT_EQ(log.Find({"saved output device"}),
            "[AUDIO] The saved output device \"A headset that was unplugged\" is not listed; the "
            "default device is used");
  EXPECT_LE(playback::CurrentOutputDevice(), 0);  // the default device, or no sound on a bare machine
  EXPECT_EQ(playback::Settings().DeviceName, "");
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_EQ(playback::OutputDeviceName(0), "");
  EXPECT_EQ(playback::OutputDeviceName(-1), "");
  EXPECT_EQ(playback::OutputDeviceName(999), "");
}

// The engine takes the audio library's own lines to the log: why a file or a stream did not
// open, in errno's and libcurl's words, beside the code the player logs.
TEST_F(EngineTest, TheAudioLibrarysLinesReachTheLog) {
  testsupport::LogCapture log;
  testsupport::TempDir dir;
  ASSERT_TRUE(playback::InitAudioEngine());
  EXPECT_FALSE(playback::OpenMedia(dir.file("missing.ogg")).ok());
  int port;
  {
    testsupport::IcyServer gone;
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/radio";
  EXPECT_FALSE(playback::OpenMedia(url).ok());
  EXPECT_EQ(log.Find({"File: "}),
            "[AUDIO] File: cannot open " + dir.file("missing.ogg") + ": No such file or directory");
  EXPECT_NE(log.Find({"[AUDIO] Network: " + url + " did not open: connection failed (",
                      "port " + std::to_string(port)}),
            "")
      << log.All();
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

// MIDI is listed as loaded only when there is a soundfont for it, the chosen one or the
// system's (a chosen file that is missing or no soundfont leaves MIDI to the system's);
// otherwise it is listed as failed.
TEST_F(EngineTest, MidiIsListedOnlyWithASoundfont) {
  const std::string system = audio::DefaultSoundFontPath();
  if (system.empty()) GTEST_SKIP() << "no soundfont installed (apt install timgm6mb-soundfont)";
  testsupport::TempDir dir;
  const std::string fake = dir.file("fake.sf2"), missing = dir.file("missing.sf2");
  testsupport::WriteFileBytes(fake, std::string("RIFF\x10\0\0\0sfbkLIST\4\0\0\0INFO", 24));
  const struct {
    const char* what;
    std::string chosen;
    bool system_has_one;
    bool listed;
  } cases[] = {
      {"the system's", "", true, true},
      {"a chosen one, none on the system", system, false, true},
      {"none anywhere", "", false, false},
      {"a chosen file that is no soundfont, none on the system", fake, false, false},
      {"a chosen file that is missing, the system's there", missing, true, true},
  };
  auto has_midi = [](const std::vector<std::string>& v) {
    return std::find(v.begin(), v.end(), "midi") != v.end();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    audio::detail::SetSoundFontCandidatesForTesting({c.system_has_one ? system : missing});
    playback::Settings().SoundFont = c.chosen;
    ASSERT_TRUE(playback::InitAudioEngine());
    EXPECT_EQ(has_midi(playback::LoadedPlugins()), c.listed);
    EXPECT_EQ(has_midi(playback::FailedPlugins()), !c.listed);
    EXPECT_EQ(playback::LoadedPlugins().size() + playback::FailedPlugins().size(), 12u);
    playback::ShutdownAudioEngine();
  }
  audio::detail::SetSoundFontCandidatesForTesting({});
}

// A switch to another device reopens what played there, at the same place, and it is heard on
// the new device: the disk driver's second file fills with the 440 Hz tone from 1:00 on.
TEST_F(EngineTest, SwitchedDevicePlaysOnFromTheSamePlace) {
  testsupport::TempDir dir;
  if (!UseDiskDriver(dir.file("first.raw"))) GTEST_SKIP() << "SDL already runs on another driver";
  ASSERT_TRUE(testsupport::MakeSine(dir.file("long.ogg"), 440, 62.0, 22050, 1, "-q:a 0"));
  ASSERT_TRUE(playback::InitAudioEngine());
  ASSERT_EQ(playback::CurrentOutputDevice(), -1);
  playback::ThePlaylist().entries = {dir.file("long.ogg")};
  playback::ThePlaylist().current = 0;
  ASSERT_TRUE(playback::OpenMedia(playback::ThePlaylist().entries[0]).ok());
  effects::CurrentTempoProcessor()->SetPositionSeconds(60.0);

  setenv("SDL_DISKAUDIOFILE", dir.file("second.raw").c_str(), 1);
  ASSERT_TRUE(playback::SwitchOutputDevice(1));
  EXPECT_EQ(playback::CurrentOutputDevice(), 1);
  EXPECT_EQ(playback::Settings().DeviceName, playback::OutputDeviceName(1));
  ASSERT_NE(playback::Player().output, 0u);
  EXPECT_NEAR(Seconds(), 60.0, 0.1);
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PLAYING);
  double heard = 0;
  for (int i = 0; i < 100 && heard == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    heard = HeardFrequency(dir.file("second.raw"), 0.3);
  }
  EXPECT_NEAR(heard, 440.0, 2.0);
  EXPECT_GT(Seconds(), 60.2);
}

// When the chosen device does not open, the default device takes over; when that does not open
// either, the no-sound output does, said aloud as at start-up. Either way the switch reports
// failure, nothing is reopened, and what is opened next plays.
TEST_F(EngineTest, FailedSwitchFallsBackToTheDefaultThenToNoSound) {
  testsupport::TempDir dir;
  if (!UseDiskDriver(dir.file("out.raw"))) GTEST_SKIP() << "SDL already runs on another driver";
  ASSERT_TRUE(testsupport::MakeSine(dir.file("tone.ogg"), 440, 20.0, 22050, 1, "-q:a 0"));
  const std::string no_sound = "No sound device found; playing without sound.";
  // The log line: which device failed with its code, and what took over.
  const struct {
    const char* what;
    int device;
    bool default_opens;
    int fallback;
    std::vector<std::string> logged;  // parts of the engine's line
  } cases[] = {
      {"a device that is not there", 7, true, -1,
       {"[AUDIO] Device 7 did not start (audio error 23); the default device plays instead"}},
      {"a device that does not open, nor the default", 1, false, 0,
       {"[AUDIO] Device 1 \"", "\" did not start (audio error 23), nor did the default device "
        "(audio error 23); playing without sound"}},
      {"the default device does not open", -1, false, 0,
       {"[AUDIO] The default device did not start (audio error 23); playing without sound"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    playback::Settings().DeviceName = "";
    ASSERT_TRUE(playback::InitAudioEngine());
    ASSERT_EQ(playback::CurrentOutputDevice(), -1);
    playback::ThePlaylist().entries = {dir.file("tone.ogg")};
    playback::ThePlaylist().current = 0;
    ASSERT_TRUE(playback::OpenMedia(playback::ThePlaylist().entries[0]).ok());
    playback::Settings().DeviceName = "Speakers";
    shell_.spoken.clear();
    if (!c.default_opens) {
      setenv("SDL_DISKAUDIOFILE", dir.file("missing-folder/out.raw").c_str(), 1);
    }

    EXPECT_FALSE(playback::SwitchOutputDevice(c.device));
    EXPECT_EQ(playback::CurrentOutputDevice(), c.fallback);
    EXPECT_EQ(playback::Player().output, 0u);  // nothing reopened
    if (c.fallback == -1) {
      EXPECT_EQ(playback::Settings().DeviceName, "");
    }
    const bool said = std::find(shell_.spoken.begin(), shell_.spoken.end(), no_sound) !=
                      shell_.spoken.end();
    EXPECT_EQ(said, c.fallback == 0);
    EXPECT_NE(log.Find(c.logged), "") << log.All();
    // Before it, the audio library's own line says what the sound system answered.
    EXPECT_NE(log.Find({"[AUDIO] Sound output: "}), "") << log.All();
    // The library runs: the next file opens and plays on in real time.
    ASSERT_TRUE(playback::OpenMedia(playback::ThePlaylist().entries[0]).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(Seconds(), 0.15);
    playback::ShutdownAudioEngine();
  }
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

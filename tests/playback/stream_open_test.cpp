// Network streams opened off the UI thread, against loopback stations: the start returns at
// once and the UI thread goes on answering while a worker connects ("Connecting" after a
// moment), a dead station ends at the open time-out with its message, a new start or Stop
// abandons a pending one (which then never plays), and a station that loses its connection
// reconnects by itself ("Reconnecting") or gives up with the reason spoken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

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
#include "transport.h"

using testsupport::IcyRoute;
using testsupport::IcyServer;
using testsupport::RecordingShell;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

class StreamOpenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    // A station's stream: bare MP3 frames, 128 kbit/s, so that 16000 bytes are one second.
    const std::string path = dir_->file("radio.mp3");
    ASSERT_TRUE(testsupport::MakeSine(path, 1000, 4.0, 44100, 2,
                                      "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0"));
    auto bytes = testsupport::ReadFileBytes(path);
    mp3_ = new std::string(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() {
    delete mp3_;
    delete dir_;
  }
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    playback::ResetSettings();
    effects::ResetSettings();
    playback::Settings().SpeechVolume = true;
    playback::Settings().SpeechTrackChange = true;
    audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 3000);
    audio::SetConfig(audio::CONFIG_NET_OPEN_TIMEOUT, 1500);
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
    audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 50);
    playback::ResetPlaybackForTesting();
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    audio::SetConfig(audio::CONFIG_NET_OPEN_TIMEOUT, 5000);
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, 0);
    audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 500);
  }

  static IcyRoute Station(const std::string& name) {
    IcyRoute r;
    r.payload = *mp3_;
    r.icy_name = name;
    r.metaint = 8192;
    r.titles = {name + " - Song"};
    return r;
  }
  // Makes `url` the only entry and starts it, as the Open URL box does; the seconds it took.
  double Start(const std::string& url) {
    playback::ReplacePlaylist({url});
    auto t = Clock::now();
    playback::PlayItem(0, true);
    return SecondsSince(t);
  }
  // The UI thread's loop: runs what was posted until `done` holds; false after `seconds`.
  template <typename Done>
  bool Pump(Done done, double seconds) {
    return shell_.RunTasksUntil(done, static_cast<int>(seconds * 1000));
  }
  bool Spoke(const std::string& text) {
    return std::find(shell_.spoken.begin(), shell_.spoken.end(), text) != shell_.spoken.end();
  }
  bool Pumped(const std::string& text, double seconds) {
    return Pump([&] { return Spoke(text); }, seconds);
  }
  // The name the playing station gives in its ICY headers.
  static std::string PlayingStation() {
    std::vector<char> icy = audio::ChannelGetTags(playback::Player().info_channel, audio::TAG_ICY);
    for (std::size_t pos = 0; pos < icy.size() && icy[pos]; pos += std::strlen(&icy[pos]) + 1) {
      std::string line(&icy[pos]);
      if (line.rfind("icy-name: ", 0) == 0) return line.substr(10);
    }
    return {};
  }
  bool Playing() const {
    const playback::PlayerState& p = playback::Player();
    return p.output && audio::ChannelIsActive(p.output) == audio::ACTIVE_PLAYING;
  }

  static inline testsupport::TempDir* dir_ = nullptr;
  static inline std::string* mp3_ = nullptr;
  RecordingShell shell_;
  IcyServer server_;
};

// A station that takes the connection and never answers: PlayItem returns at once, the window
// answers keys meanwhile ("Connecting" after half a second, the volume), and at the open
// time-out the URL message says the connection timed out; nothing is loaded.
TEST_F(StreamOpenTest, ADeadStationEndsAtTheTimeOutWhileTheWindowAnswers) {
  IcyRoute silent;
  silent.kind = IcyRoute::Kind::Silent;
  server_.SetRoute("/dead", silent);
  const std::string url = server_.Url("/dead");
  auto started = Clock::now();
  EXPECT_LT(Start(url), 0.2);
  EXPECT_TRUE(playback::OpenPending());
  EXPECT_TRUE(playback::Player().opening);
  EXPECT_FALSE(playback::ThePlaylist().busy);  // commands run, they do not wait

  playback::VolumeDown();
  EXPECT_TRUE(Pump(
      [&] { return !shell_.spoken.empty() && shell_.spoken[0].rfind("Volume ", 0) == 0; }, 0.5));
  ASSERT_TRUE(Pumped("Connecting", 2.0));
  EXPECT_GE(SecondsSince(started), 0.45);
  EXPECT_TRUE(shell_.boxes.empty());

  ASSERT_TRUE(Pump([&] { return !shell_.boxes.empty(); }, 5.0));
  const double took = SecondsSince(started);
  EXPECT_GE(took, 1.4);
  EXPECT_LT(took, 3.5);
  EXPECT_EQ(shell_.boxes[0].text,
            "Cannot play URL:\n" + url + "\n\nError: Connection timed out. (code 40)");
  const playback::PlayerState& p = playback::Player();
  EXPECT_EQ(p.output, 0u);
  EXPECT_FALSE(p.opening);
  EXPECT_FALSE(playback::OpenPending());
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_FALSE(playback::ThePlaylist().busy);
}

// A new start abandons the one still connecting, even one about to answer: only the second
// station plays, the first is never heard, never told, and its connection is closed. Stop
// abandons a pending start the same way and leaves nothing loaded.
TEST_F(StreamOpenTest, ANewStartOrStopAbandonsThePendingOne) {
  IcyRoute slow = Station("Slow FM");
  slow.header_delay_ms = 800;
  server_.SetRoute("/slow", slow);
  server_.SetRoute("/quick", Station("Quick FM"));

  Start(server_.Url("/slow"));
  ASSERT_TRUE(playback::OpenPending());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Start(server_.Url("/quick"));
  ASSERT_TRUE(Pump([&] { return Playing(); }, 5.0));
  EXPECT_EQ(PlayingStation(), "Quick FM");
  // Past the moment the slow one would have answered: still the second.
  const audio::HSTREAM output = playback::Player().output;
  Pump([] { return false; }, 1.2);
  EXPECT_EQ(playback::Player().output, output);
  EXPECT_EQ(PlayingStation(), "Quick FM");
  EXPECT_TRUE(Spoke("Quick FM - Song")) << ::testing::PrintToString(shell_.spoken);
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_TRUE(Pump([&] { return server_.OpenConnections() == 1; }, 3.0));

  playback::StopKey();  // the live station goes
  EXPECT_EQ(playback::Player().output, 0u);
  Start(server_.Url("/slow"));
  ASSERT_TRUE(playback::OpenPending());
  playback::StopKey();
  EXPECT_FALSE(playback::OpenPending());
  EXPECT_FALSE(playback::Player().opening);
  Pump([] { return false; }, 1.2);
  EXPECT_EQ(playback::Player().output, 0u);
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_TRUE(Pump([&] { return server_.OpenConnections() == 0; }, 3.0));
  // With nothing loaded or connecting, the key says so.
  shell_.spoken.clear();
  playback::StopKey();
  EXPECT_TRUE(Pumped("Nothing playing", 1.0));
}

// Switching the output device while a station connects: the connection is started again with
// the new device, and the station plays there.
TEST_F(StreamOpenTest, ADeviceSwitchWhileConnectingStartsTheStationAgain) {
  IcyRoute slow = Station("Slow FM");
  slow.header_delay_ms = 500;
  server_.SetRoute("/slow", slow);
  Start(server_.Url("/slow"));
  ASSERT_TRUE(playback::OpenPending());
  ASSERT_TRUE(Pump([&] { return server_.Requests().size() == 1; }, 3.0));
  ASSERT_TRUE(playback::SwitchOutputDevice(0));
  EXPECT_TRUE(playback::OpenPending());
  EXPECT_TRUE(playback::Player().opening);
  ASSERT_TRUE(Pump([&] { return Playing(); }, 5.0));
  EXPECT_EQ(PlayingStation(), "Slow FM");
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_EQ(server_.Requests().size(), 2u);
}

// A station that drops its listener after five seconds: "Reconnecting", and it plays on, its
// title still there; one that does not come back is given up after its tries, the reason
// spoken, and its end comes as the end of any stream.
TEST_F(StreamOpenTest, ALostStationReconnectsOrIsGivenUp) {
  IcyRoute drops = Station("Drop FM");
  drops.bytes_per_second = 16000;  // real time
  drops.die_after = 5 * 16000;
  drops.faulty_connections = 1;
  server_.SetRoute("/drops", drops);
  Start(server_.Url("/drops"));
  ASSERT_TRUE(Pump([&] { return Playing(); }, 5.0));
  auto heard_at = Clock::now();
  ASSERT_TRUE(Pumped("Reconnecting", 10.0)) << ::testing::PrintToString(shell_.spoken);
  EXPECT_GT(SecondsSince(heard_at), 3.0);
  // Playing again, and moving on.
  const playback::PlayerState& p = playback::Player();
  const audio::HSTREAM output = p.output;
  ASSERT_NE(output, 0u);
  Pump([] { return false; }, 1.5);
  ASSERT_TRUE(Pump([&] { return Playing(); }, 3.0));
  const audio::QWORD before = audio::ChannelGetPosition(output, audio::POS_BYTE);
  Pump([] { return false; }, 1.0);
  EXPECT_GT(audio::ChannelGetPosition(output, audio::POS_BYTE), before);
  EXPECT_EQ(p.output, output);
  EXPECT_EQ(server_.Requests().size(), 2u);
  std::vector<char> meta = audio::ChannelGetTags(p.info_channel, audio::TAG_META);
  ASSERT_FALSE(meta.empty());
  EXPECT_STREQ(meta.data(), "StreamTitle='Drop FM - Song';");
  EXPECT_TRUE(shell_.boxes.empty());

  IcyRoute gone = Station("Gone FM");
  gone.bytes_per_second = 16000;
  gone.die_after = 2 * 16000;  // two seconds, then the station is gone
  server_.SetRoute("/gone", gone);
  shell_.spoken.clear();
  shell_.messages.clear();
  Start(server_.Url("/gone"));
  ASSERT_TRUE(Pump([&] { return Playing(); }, 5.0));
  IcyRoute missing;
  missing.kind = IcyRoute::Kind::NotFound;
  server_.SetRoute("/gone", missing);
  ASSERT_TRUE(Pumped("Connection lost. Could not connect to URL.", 10.0))
      << ::testing::PrintToString(shell_.spoken);
  EXPECT_TRUE(Spoke("Reconnecting")) << ::testing::PrintToString(shell_.spoken);
  EXPECT_TRUE(shell_.WaitMessage(shell::kOutputEnded, 10000));
  std::size_t tries = 0;
  for (const auto& r : server_.Requests()) tries += r.path == "/gone";
  EXPECT_EQ(tries, 1u + 5u);

  // Stop while it pauses between tries: the reconnection ends with the stream, and nothing more
  // is told.
  audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 3000);
  server_.SetRoute("/gone", gone);
  Start(server_.Url("/gone"));
  ASSERT_TRUE(Pump([&] { return Playing(); }, 5.0));
  shell_.spoken.clear();
  ASSERT_TRUE(Pumped("Reconnecting", 10.0));
  auto t = Clock::now();
  playback::StopKey();
  EXPECT_LT(SecondsSince(t), 0.5);
  Pump([] { return false; }, 0.5);
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Reconnecting"});
}

}  // namespace

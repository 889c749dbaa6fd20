// Changes that must reach what plays, and what a live stream refuses: tempo, pitch and rate
// changed while a local file plays reach its output stream; on a live radio stream pause and the
// seeks are refused with a reason, stop releases the stream.
#include <gtest/gtest.h>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "media.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "seek_units.h"
#include "stream_effects.h"
#include "tempo.h"
#include "transport.h"

namespace {

class WhatPlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    ASSERT_TRUE(audio::Init(0, 44100, 0));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaylistForTesting();
  }
  static float Attribute(audio::DWORD which) {
    float value = -1;
    audio::ChannelGetAttribute(playback::Player().output, which, &value);
    return value;
  }
  std::string LastSpoken() { return shell_.spoken.empty() ? std::string() : shell_.spoken.back(); }

  testsupport::TempDir dir_;
  testsupport::RecordingShell shell_;
};

TEST_F(WhatPlaysTest, TempoPitchAndRateReachAPlayingFile) {
  ASSERT_TRUE(testsupport::MakeSine(dir_.file("a.wav"), 440, 20.0, 44100, 1, "-c:a pcm_s16le"));
  playback::ReplacePlaylist({dir_.file("a.wav")});
  playback::PlayItem(0, true);
  ASSERT_NE(playback::Player().output, 0u);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_TEMPO), 0.0f);

  playback::SetEffectParam(2, 50.0f);  // tempo +50 %
  playback::SetEffectParam(1, -3.0f);  // pitch -3 semitones
  playback::SetEffectParam(3, 1.5f);   // rate 1.5
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_TEMPO), 50.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_TEMPO_PITCH), -3.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_FREQ), 1.5f * 44100.0f);
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output) != audio::ACTIVE_STOPPED, true);

  // Back to the defaults: the stream is as it was.
  playback::SetEffectParam(2, 0.0f);
  playback::SetEffectParam(1, 0.0f);
  playback::SetEffectParam(3, 1.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_TEMPO), 0.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_TEMPO_PITCH), 0.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_FREQ), 44100.0f);
}

TEST_F(WhatPlaysTest, ALiveStreamRefusesPauseAndSeeksAndStopReleasesIt) {
  ASSERT_TRUE(testsupport::MakeSine(dir_.file("r.mp3"), 1000, 4.0, 44100, 1, "-write_xing 0 -id3v2_version 0"));
  auto bytes = testsupport::ReadFileBytes(dir_.file("r.mp3"));
  testsupport::IcyServer server;
  testsupport::IcyRoute route;
  route.payload.assign(bytes.begin(), bytes.end());
  route.bytes_per_second = 16000;
  server.SetRoute("/live", route);
  playback::ReplacePlaylist({server.Url("/live")});
  playback::PlayItem(0, true);  // the station connects on a worker
  ASSERT_TRUE(shell_.RunTasksUntil([] { return playback::Player().output != 0; }, 5000));
  const audio::HSTREAM output = playback::Player().output;
  ASSERT_NE(output, 0u);
  ASSERT_TRUE(playback::Player().live);

  struct Case {
    void (*command)();
    const char* said;
  } cases[] = {
      {playback::PauseCommand, "Cannot pause live stream"},
      {playback::SeekForward, "Not available for live streams"},
      {playback::SeekBackward, "Not available for live streams"},
      {playback::SeekToBeginning, "Not available for live streams"},
  };
  for (const Case& c : cases) {
    shell_.spoken.clear();
    c.command();
    EXPECT_EQ(LastSpoken(), c.said);
    EXPECT_EQ(playback::Player().output, output);
    EXPECT_NE(audio::ChannelIsActive(output), audio::ACTIVE_PAUSED);
  }
  // Tempo and rate stay as they are on a live stream.
  playback::SetEffectParam(3, 2.0f);
  EXPECT_FLOAT_EQ(Attribute(audio::ATTRIB_FREQ), playback::Player().source_rate);

  // Stop lets the station go: nothing is loaded, the entry stays for Play.
  playback::StopCommand();
  EXPECT_EQ(playback::Player().output, 0u);
  EXPECT_FALSE(playback::Player().live);
  EXPECT_EQ(playback::ThePlaylist().entries.size(), 1u);
  EXPECT_EQ(audio::ChannelIsActive(output), audio::ACTIVE_STOPPED);  // the handle is gone
}

}  // namespace

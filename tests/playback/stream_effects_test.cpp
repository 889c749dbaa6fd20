// The effect cycle and the parameter setter: bounds, semitone rate steps, wrapping, the
// live-stream refusal, the cycle following what is switched on, and what is spoken.
#include <gtest/gtest.h>

#include <cmath>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "media.h"
#include "dsp_chain.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "stream_effects.h"
#include "tempo.h"

using testsupport::RecordingShell;

namespace {

class StreamEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    // The cycle's rules as they stand once the DSP stages act (each test of what is left out
    // until then says so).
    effects::SetDspEffectsAppliedForTesting(true);
    // Start each test at the first parameter of the default cycle (Volume only).
    playback::CycleEffect(-1);
    shell_.spoken.clear();
  }
  void TearDown() override { effects::SetDspEffectsAppliedForTesting(false); }
  std::string LastSpoken() { return shell_.spoken.empty() ? std::string() : shell_.spoken.back(); }
  // Makes `id` current by cycling: back to the first parameter, then forward.
  void Select(int id) {
    for (int i = 0; i < 40; ++i) playback::CycleEffect(-1);
    for (int i = 0; i < 40 && playback::CurrentEffectId() != id; ++i) playback::CycleEffect(+1);
    ASSERT_EQ(playback::CurrentEffectId(), id);
  }
  RecordingShell shell_;
};

TEST_F(StreamEffectsTest, OnlyVolumeInTheCycleIsAnnouncedAgain) {
  playback::CycleEffect(+1);
  EXPECT_EQ(LastSpoken(), "Volume 100%");
  EXPECT_EQ(playback::BuildEffectCycle(), std::vector<int>{0});
}

TEST_F(StreamEffectsTest, VolumeBoundsFollowAmplification) {
  playback::AdjustCurrentEffect(+1);
  EXPECT_FLOAT_EQ(playback::GetEffectParam(0), 1.0f);
  playback::SetCurrentEffectToMax();
  EXPECT_EQ(LastSpoken(), "Volume 100%");
  effects::Settings().AllowAmplify = true;
  playback::SetCurrentEffectToMax();
  EXPECT_EQ(LastSpoken(), "Volume 400%");
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kVolume), 4.0f);
  playback::ResetCurrentEffect();
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kVolume), 1.0f);
}

TEST_F(StreamEffectsTest, SemitoneRateSteps) {
  effects::Settings().EffectsRate = true;
  effects::Settings().RateStepMode = 1;
  Select(3);
  for (int i = 0; i < 12; ++i) playback::AdjustCurrentEffect(+1);
  EXPECT_NEAR(playback::GetEffectParam(3), 2.0f, 0.001f);
  EXPECT_EQ(LastSpoken(), "Rate 2.00x");
  playback::SetEffectParam(3, 0.25f);
  playback::AdjustCurrentEffect(-1);
  EXPECT_FLOAT_EQ(playback::GetEffectParam(3), 0.25f);
}

TEST_F(StreamEffectsTest, RotationWrapsAndModeToggles) {
  effects::Settings().DspEnabled[7] = true;  // 3D audio
  playback::SetEffectParam(32, 180);
  Select(32);
  playback::AdjustCurrentEffect(+1);
  EXPECT_FLOAT_EQ(playback::GetEffectParam(32), -175.0f);
  EXPECT_EQ(LastSpoken(), "3D Rotation -175 deg");
  Select(33);
  playback::AdjustCurrentEffect(+1);
  EXPECT_EQ(LastSpoken(), "3D Mode: 5.1 Surround");
  playback::AdjustCurrentEffect(+1);
  EXPECT_EQ(LastSpoken(), "3D Mode: Binaural");
  playback::AdjustCurrentEffect(-1);
  EXPECT_EQ(LastSpoken(), "3D Mode: 5.1 Surround");
}

TEST_F(StreamEffectsTest, ClampingAndFormats) {
  playback::SetEffectParam(15, 150);  // echo feedback is limited to 90 %
  EXPECT_FLOAT_EQ(playback::GetEffectParam(15), 90.0f);
  playback::SetEffectParam(99, 1);  // unknown ids are ignored
  EXPECT_EQ(playback::GetEffectParam(99), 0.0f);
  playback::SetEffectParam(1, 2);
  EXPECT_EQ(playback::EffectText(1), "Pitch +2 semitones");
  playback::SetEffectParam(2, 10);
  EXPECT_EQ(playback::EffectText(2), "Tempo 10%");
  playback::SetEffectParam(0, 0.8f);
  EXPECT_EQ(playback::EffectText(0), "Volume 80%");
}

TEST_F(StreamEffectsTest, DisablingTheOwnerMovesToTheFirstParameter) {
  effects::Settings().DspEnabled[1] = true;  // echo
  Select(15);
  effects::Settings().DspEnabled[1] = false;
  playback::AdjustCurrentEffect(+1);  // the current parameter left the cycle: Volume now
  EXPECT_EQ(playback::CurrentEffectId(), 0);
  effects::Settings().EffectsVolume = false;
  playback::CycleEffect(+1);
  EXPECT_EQ(LastSpoken(), "No parameters available");
}

TEST_F(StreamEffectsTest, SwitchedOnDspEffectsStayOutOfTheCycleUntilTheyAct) {
  // A settings file may switch convolution and 3D audio on; while no stage applies them, Up and
  // Down on their parameters would be spoken and heard nowhere. The others act.
  effects::SetDspEffectsAppliedForTesting(false);
  effects::Settings().ReverbAlgorithm = 1;
  effects::Settings().DspEnabled = {true, true, true, true, true, true, true, true};
  EXPECT_EQ(playback::BuildEffectCycle(), (std::vector<int>{0, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20,
                                                            21, 22, 23, 24, 25, 26, 27, 38}));
  effects::Settings().DspEnabled = {false, false, false, false, false, false, true, true};
  effects::Settings().ReverbAlgorithm = 0;
  EXPECT_EQ(playback::BuildEffectCycle(), std::vector<int>{0});
  playback::CycleEffect(+1);
  EXPECT_EQ(LastSpoken(), "Volume 100%");
}

TEST_F(StreamEffectsTest, ReverbParametersFollowTheAlgorithm) {
  effects::Settings().ReverbAlgorithm = 2;
  EXPECT_EQ(playback::BuildEffectCycle(), (std::vector<int>{0, 7, 8, 9}));
  effects::Settings().ReverbAlgorithm = 3;
  EXPECT_EQ(playback::BuildEffectCycle(), (std::vector<int>{0, 10, 11, 12, 13}));
}

TEST_F(StreamEffectsTest, SilentWhenEffectSpeechIsOff) {
  playback::Settings().SpeechEffect = false;
  playback::CycleEffect(+1);
  playback::AdjustCurrentEffect(-1);
  EXPECT_TRUE(shell_.spoken.empty());
  playback::ToggleStreamEffectInCycle(1);
  EXPECT_EQ(LastSpoken(), "Pitch enabled");
}

TEST_F(StreamEffectsTest, TempoRefusedOnLiveRadioButPitchWorks) {
  ASSERT_TRUE(audio::Init(0, 44100, 0));
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::MakeSine(dir.file("r.mp3"), 1000, 2.0, 44100, 1, "-write_xing 0 -id3v2_version 0"));
  auto bytes = testsupport::ReadFileBytes(dir.file("r.mp3"));
  testsupport::IcyServer server;
  testsupport::IcyRoute route;
  route.payload.assign(bytes.begin(), bytes.end());
  server.SetRoute("/live", route);
  playback::ReplacePlaylist({server.Url("/live")});
  playback::PlayItem(0, true);  // the station connects on a worker
  ASSERT_TRUE(shell_.RunTasksUntil([] { return playback::Player().output != 0; }, 5000));
  ASSERT_TRUE(playback::Player().live);
  effects::Settings().EffectsTempo = true;
  effects::Settings().EffectsPitch = true;
  Select(2);
  playback::AdjustCurrentEffect(+1);
  EXPECT_EQ(LastSpoken(), "Not available for live streams");
  EXPECT_EQ(playback::GetEffectParam(2), 0.0f);
  Select(1);
  playback::AdjustCurrentEffect(+1);
  EXPECT_EQ(effects::CurrentTempoProcessor()->GetPitch(), 1.0f);
  playback::ShutdownAudioEngine();
  playback::ResetPlaybackForTesting();
}

}  // namespace

// Effect presets on a real settings file: saving twice, names that differ in case only, lists
// edited by hand, name cleaning, what a preset restores (and the volume it leaves alone), a
// section without Pitch, and a file that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp_chain.h"
#include "effect_settings.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "presets.h"
#include "profile.h"
#include "settings_file.h"
#include "stream_effects.h"

namespace {

using presets::CleanPresetName;
using presets::DeletePreset;
using presets::LoadPreset;
using presets::ReadPresetList;
using presets::SavePreset;

// Each test starts from reset playback and effect settings and a settings file inside its own
// temporary directory. TearDown clears the path so later tests do not write there.
class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    path_ = dir_.file("Sonderlane.ini");
    SetSettingsFilePathForTesting(path_);
  }
  void TearDown() override {
    SetSettingsFilePathForTesting("");
    effects::ResetSettings();
  }
  std::string Ini() const { return testsupport::ReadFileText(path_); }

  testsupport::TempDir dir_;
  std::string path_;
};

TEST_F(PresetsTest, SavingTwiceKeepsOneEntryAndOverwritesTheValues) {
  // The same name is saved twice with different pitches; the list must hold one entry, and the
  // section must hold the second value.
  playback::SetEffectParam(effects::kPitch, 3);
  ASSERT_TRUE(SavePreset("Speech"));
  playback::SetEffectParam(effects::kPitch, -2);
  ASSERT_TRUE(SavePreset("Speech"));
  EXPECT_EQ(ReadPresetList(), std::vector<std::string>{"Speech"});
  profile::Profile p(path_);
  // Pitch is stored with four decimals. The parameters not changed here are stored with six, as
  // their current values. DSP switches are stored as 0 or 1.
  EXPECT_EQ(p.GetString("Preset_Speech", "Pitch", ""), "-2.0000");
  EXPECT_EQ(p.GetString("Preset_Speech", "Param14", ""), "300.000000");
  EXPECT_EQ(p.GetString("Preset_Speech", "DSPEnabled7", ""), "0");
  EXPECT_FALSE(p.HasKey("Preset_Speech", "Param0"));  // the volume is not part of a preset
  // An empty name is refused.
  EXPECT_FALSE(SavePreset(""));
}

TEST_F(PresetsTest, APresetRestoresItsStateAndLeavesTheVolume) {
  playback::SetEffectParam(effects::kPitch, 3);
  playback::SetEffectParam(effects::kTempo, 25);
  // Parameter 16 is set by number, since the test has no named constant for it.
  playback::SetEffectParam(16, 55);  // echo mix
  effects::Settings().EffectsPitch = true;
  effects::SetReverbAlgorithm(2);
  effects::SetDspEffectEnabled(effects::kEcho, true);
  ASSERT_TRUE(SavePreset("Podcast"));

  // Resetting and changing the volume and pitch before loading shows that the load restores each
  // saved value, while the volume keeps 0.5.
  effects::ResetSettings();
  playback::SetEffectParam(effects::kVolume, 0.5f);
  playback::SetEffectParam(effects::kPitch, -7);
  ASSERT_TRUE(LoadPreset("Podcast"));
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kPitch), 3);
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kTempo), 25);
  EXPECT_FLOAT_EQ(effects::EffectValue(16), 55);
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kVolume), 0.5f);
  EXPECT_TRUE(effects::Settings().EffectsPitch);
  EXPECT_EQ(effects::Settings().ReverbAlgorithm, 2);
  EXPECT_TRUE(effects::IsDspEffectEnabled(effects::kEcho));
  // The load restores the DSP switches too: echo was saved on, and eq was saved off.
  EXPECT_FALSE(effects::IsDspEffectEnabled(effects::kEq));
}

// The list keeps both spellings, but both saves write the same section. Loading "Rock" therefore
// gets the pitch of 5 saved last under "rock".
TEST_F(PresetsTest, NamesDifferingInCaseShareOneSection) {
  playback::SetEffectParam(effects::kPitch, 1);
  ASSERT_TRUE(SavePreset("Rock"));
  playback::SetEffectParam(effects::kPitch, 5);
  ASSERT_TRUE(SavePreset("rock"));
  EXPECT_EQ(ReadPresetList(), (std::vector<std::string>{"Rock", "rock"}));
  playback::SetEffectParam(effects::kPitch, 0);
  ASSERT_TRUE(LoadPreset("Rock"));
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kPitch), 5);
}

TEST_F(PresetsTest, DeletingRemovesTheSectionAndEveryEntryOfTheName) {
  testsupport::WriteFileBytes(path_,
                              "[Presets]\nCount=4\nName0=Bass\nName1=Voice\nName2=\nName3=Bass\n"
                              "[Preset_Bass]\nPitch=0\nParam18=9\n[Preset_Voice]\nPitch=0\n");
  // The empty Name2 is skipped, while the duplicate Name3 is listed.
  EXPECT_EQ(ReadPresetList(), (std::vector<std::string>{"Bass", "Voice", "Bass"}));
  ASSERT_TRUE(DeletePreset("Bass"));
  EXPECT_EQ(ReadPresetList(), std::vector<std::string>{"Voice"});
  profile::Profile p(path_);
  EXPECT_FALSE(p.HasSection("Preset_Bass"));
  // After the delete, the list is rewritten without gaps: Count drops from 4 to 1, and the stale
  // Name3 key is removed.
  EXPECT_EQ(p.GetInt("Presets", "Count", -1), 1);
  EXPECT_FALSE(p.HasKey("Presets", "Name3"));
  // A name that is no longer listed, and an empty name, both make the delete report failure.
  EXPECT_FALSE(DeletePreset("Bass"));
  EXPECT_FALSE(DeletePreset(""));
}

TEST_F(PresetsTest, APresetWithoutPitchIsNotLoaded) {
  testsupport::WriteFileBytes(path_, "[Presets]\nCount=1\nName0=Half\n[Preset_Half]\nParam16=80\n");
  // A section without Pitch is refused as a whole, so parameter 16 keeps its current 30 rather
  // than taking 80.
  EXPECT_FALSE(LoadPreset("Half"));
  EXPECT_FLOAT_EQ(effects::EffectValue(16), 30);
  EXPECT_FALSE(LoadPreset("Missing"));
  // A hand-written preset with only some keys: the others keep their values; values are limited.
  testsupport::WriteFileBytes(path_, "[Preset_Few]\nPitch=40\nParam16=80\nParam15=abc\n");
  ASSERT_TRUE(LoadPreset("Few"));
  // The hand-written Pitch of 40 is clamped to 12. Param15's unreadable "abc" leaves that
  // parameter at its earlier 40.
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kPitch), 12);
  EXPECT_FLOAT_EQ(effects::EffectValue(16), 80);
  EXPECT_FLOAT_EQ(effects::EffectValue(15), 40);
}

// Brackets, '=', and each CR and LF become '_'. Spaces and tabs at the ends are trimmed. The limit
// is 127 characters, not bytes: 126 x's plus two é (130 bytes) keeps one é, 128 bytes, without
// splitting a character.
TEST_F(PresetsTest, TypedNamesAreCleaned) {
  struct Case {
    std::string typed, stored;
  } cases[] = {
      {"Bass [boost]=x", "Bass _boost__x"},
      {"  \tVoice\t ", "Voice"},
      {"a\r\nb", "a__b"},
      {"   ", ""},
      {std::string(130, 'x'), std::string(127, 'x')},
      {std::string(126, 'x') + "\xC3\xA9\xC3\xA9", std::string(126, 'x') + "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPresetName(c.typed), c.stored) << c.typed;
}

TEST_F(PresetsTest, AFileThatCannotBeWrittenFailsTheSave) {
  // A "folder" that is a file: no user can write below it.
  testsupport::WriteFileBytes(dir_.file("not-a-folder"), "x");
  SetSettingsFilePathForTesting(dir_.file("not-a-folder") + "/Sonderlane.ini");
  EXPECT_FALSE(SavePreset("Speech"));
}

// All 120 saves are listed in the order saved, so no cap below that truncates the list.
TEST_F(PresetsTest, ManyPresetsAreAllListed) {
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(SavePreset("P" + std::to_string(i)));
  const std::vector<std::string> names = ReadPresetList();
  ASSERT_EQ(names.size(), 120u);
  EXPECT_EQ(names[119], "P119");
}

}  // namespace

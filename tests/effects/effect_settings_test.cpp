// The effects group's rows on real files: every kind of key brought into range on reading, the
// volume's bound, CurrentEffect checked against the cycle, the DSP parameters limited and
// defaulted by the parameter table, and the parameter array as the one store of the volume,
// pitch, tempo and rate.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "effect_settings.h"
#include "settings_test_file.h"

namespace {

using effects::EffectSettings;
using testsupport::HasLine;

// Every test in this file works on a settings file that holds only the effects group, with
// effects::ResetSettings given to the base fixture as the group's reset step.
class EffectSettingsFile : public testsupport::SettingsFileTest {
 protected:
  EffectSettingsFile()
      : SettingsFileTest({effects::EffectSettingsGroup}, {effects::ResetSettings}) {}
};

// One row of the load table: a label for the failure trace, the text of a settings file, and a
// check on the settings read back from it.
struct LoadCase {
  const char* what;
  const char* file;
  // Returns true when the loaded settings show the expected normalisation.
  std::function<bool(const EffectSettings&)> holds;
};

TEST_F(EffectSettingsFile, LoadNormalisesEveryKindOfKey) {
  using effects::kPitch;
  using effects::kRate;
  using effects::kTempo;
  using effects::kVolume;
  // The expected values give the rules by example: Volume is read as a fraction of 100, so 250
  // becomes 2.5 when AllowAmplify=1 and is capped at 1.0 when AllowAmplify=0. A negative volume
  // rises to 0. TempoAlgorithm 5 falls back to 0, while 2 is kept.
  const LoadCase cases[] = {
      {"Volume=250 without AllowAmplify", "[Playback]\nVolume=250\nAllowAmplify=0\n",
       [](const EffectSettings& s) { return s.EffectParams[kVolume] == 1.0f; }},
      {"Volume=250 with AllowAmplify", "[Playback]\nVolume=250\nAllowAmplify=1\n",
       [](const EffectSettings& s) { return s.EffectParams[kVolume] == 2.5f; }},
      {"negative volume", "[Playback]\nVolume=-20\n",
       [](const EffectSettings& s) { return s.EffectParams[kVolume] == 0.0f; }},
      {"TempoAlgorithm=5", "[Advanced]\nTempoAlgorithm=5\n",
       [](const EffectSettings& s) { return s.TempoAlgorithm == 0; }},
      {"TempoAlgorithm=2 kept", "[Advanced]\nTempoAlgorithm=2\n",
       [](const EffectSettings& s) { return s.TempoAlgorithm == 2; }},
      {"SoundTouch ranges", "[SoundTouch]\nAAFilterLength=2\nSequenceMs=900\nAlgorithm=-4\n",
       [](const EffectSettings& s) {
         // An AAFilterLength of 2 is raised to 8, a SequenceMs of 900 is lowered to 200, and an
         // Algorithm of -4 becomes 0.
         return s.AAFilterLength == 8 && s.SequenceMs == 200 && s.SoundTouchAlgorithm == 0;
       }},
      {"Signalsmith ranges", "[Signalsmith]\nPreset=4\nTonalityLimit=30000\n",
       [](const EffectSettings& s) {
         // A Preset of 4 is expected to read as 1, and a TonalityLimit of 30000 is capped at
         // 20000.
         return s.SignalsmithPreset == 1 && s.TonalityLimit == 20000;
       }},
      {"ReverbAlgorithm clamped", "[Effects]\nReverbAlgorithm=7\n",
       [](const EffectSettings& s) { return s.ReverbAlgorithm == 3; }},
      {"RateStepMode outside", "[Effects]\nRateStepMode=2\n",
       [](const EffectSettings& s) { return s.RateStepMode == 0; }},
      {"reals clamped", "[Playback]\nPitch=20\nTempo=-100\nRate=9\n",
       [](const EffectSettings& s) {
         // Each real is limited on both sides: Pitch 20 is capped at 12, Tempo -100 rises to -75,
         // and Rate 9 is capped at 4.
         return s.EffectParams[kPitch] == 12.0f && s.EffectParams[kTempo] == -75.0f &&
                s.EffectParams[kRate] == 4.0f;
       }},
      {"a real that is not a number reads as 0", "[Playback]\nRate=abc\nPitch=xyz\n",
       [](const EffectSettings& s) {
         // Text that is not a number reads as 0 and is then clamped. For Rate, 0 rises to its
         // lower bound of 0.25. For Pitch, 0 is already in range and is kept.
         return s.EffectParams[kRate] == 0.25f && s.EffectParams[kPitch] == 0.0f;
       }},
      {"EQ frequencies are not normalised", "[Advanced]\nEQBassFreq=80.5\nEQTrebleFreq=-3\n",
       [](const EffectSettings& s) { return s.EQBassFreq == 80.5f && s.EQTrebleFreq == -3.0f; }},
      {"CurrentEffect not in the cycle",
       "[Effects]\nVolume=0\nPitch=0\nTempo=1\nRate=1\nCurrentEffect=1\n",
       [](const EffectSettings& s) { return s.CurrentEffect == 2; }},
      {"CurrentEffect outside 0-3", "[Effects]\nCurrentEffect=9\n",
       [](const EffectSettings& s) { return s.CurrentEffect == 0; }},
      {"CurrentEffect with an empty cycle", "[Effects]\nVolume=0\nCurrentEffect=3\n",
       [](const EffectSettings& s) { return s.CurrentEffect == 0; }},
      {"EchoFeedback=150 clamped by the table", "[DSPParams]\nEchoFeedback=150\n",
       [](const EffectSettings& s) { return s.EffectParams[15] == 90.0f; }},
      {"DSP params: missing and empty give defaults, junk gives 0 clamped",
       "[DSPParams]\nEchoDelay=\nCompRatio=abc\nSpatialRotation=-500\nDX8ReverbHFRatio=0.25\n",
       [](const EffectSettings& s) {
         // Traced by index: EchoDelay, given empty, reads as its default of 300 (index 14).
         // CompRatio "abc" reads as 0 and is clamped up to 1 (index 22). SpatialRotation -500 is
         // clamped to -180 (index 32). 0.25 is kept (index 8). Index 11, which the file does not
         // set, reads as 1.49.
         return s.EffectParams[14] == 300.0f && s.EffectParams[22] == 1.0f &&
                s.EffectParams[32] == -180.0f && s.EffectParams[8] == 0.25f &&
                s.EffectParams[11] == 1.49f;
       }},
      {"DSP enables", "[DSPEffects]\nEcho=1\nSpatialAudio=1\nConvolutionIR=/ir/hall.wav\n",
       [](const EffectSettings& s) {
         // Only the named effects are enabled, index 2 stays off, and the impulse-response path is
         // kept as written.
         return s.DspEnabled[1] && s.DspEnabled[7] && !s.DspEnabled[2] &&
                s.ConvolutionIR == "/ir/hall.wav";
       }},
  };
  // The cases run one after another on one fixture, so each check sees only what its own LoadFrom
  // read. SCOPED_TRACE tags any failure with the case's label.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFrom(c.file);
    EXPECT_TRUE(c.holds(effects::Settings()));
  }
}

TEST_F(EffectSettingsFile, TheParameterArrayIsTheOneStoreOfTheStreamEffects) {
  // What is stored under an id is what is written under its key, and what is read comes back
  // under the same id; the accessors refuse ids outside the table.
  effects::StoreEffectValue(effects::kVolume, 0.42f);
  // A fractional rate must survive the write unrounded, as "Rate=1.75".
  effects::StoreEffectValue(effects::kRate, 1.75f);
  // An id equal to kEffectParamCount lies past the table. The store is refused, so the read below
  // gives 0 and not 9.
  effects::StoreEffectValue(effects::kEffectParamCount, 9.0f);
  EXPECT_EQ(effects::EffectValue(effects::kEffectParamCount), 0.0f);
  EXPECT_EQ(effects::EffectValue(-1), 0.0f);
  // On saving, the volume 0.42 is written as the percentage 42.
  ASSERT_TRUE(SaveSettings());
  const std::string text = testsupport::ReadFileText(portable_ini());
  EXPECT_TRUE(HasLine(text, "Volume=42"));
  EXPECT_TRUE(HasLine(text, "Rate=1.75"));
  // Volume, pitch, tempo and rate share the parameter array but are written only under [Playback],
  // never again among the DSP parameters.
  EXPECT_EQ(text.find("[DSPParams]\nVolume="), std::string::npos);  // ids 0..3 only in [Playback]

  // On reading, the same keys come back under their ids, and Volume=80 becomes 0.8.
  LoadFrom("[Playback]\nVolume=80\nPitch=-2.5\nTempo=30\nRate=0.5\n");
  EXPECT_EQ(effects::EffectValue(effects::kVolume), 0.8f);
  EXPECT_EQ(effects::EffectValue(effects::kPitch), -2.5f);
  EXPECT_EQ(effects::EffectValue(effects::kTempo), 30.0f);
  EXPECT_EQ(effects::EffectValue(effects::kRate), 0.5f);
}

}  // namespace

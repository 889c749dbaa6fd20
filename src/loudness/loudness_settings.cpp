// Loudness levelling's record and its rows in the settings file.
#include "loudness_settings.h"

#include "dsp_chain.h"
#include "thread_check.h"

namespace loudness {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = LoudnessSettings;

// The pre-amp row is held to -15..15 dB; both rows are read in the effects' pass.
const settingsfile::Key<S> kKeys[] = {
    {"DSPEffects", "Loudness", &S::Loudness, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "LoudnessPreamp", &S::LoudnessPreamp, Rule::ClampOrDefault, -15, 15, 1,
     ReadBy::LoadEffectSettings},
};

void AfterRead(ReadBy pass) {
  // Runs once the effects' rows are read, so the output stage's limiter starts in step with the
  // stored switch.
  if (pass == ReadBy::LoadEffectSettings) effects::SetLevellingLimiter(Settings().Loudness);
}

}  // namespace

LoudnessSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  // Built on the first call and shared by every caller.
  static LoudnessSettings settings;
  return settings;
}

void ResetSettings() { Settings() = LoudnessSettings{}; }

settingsfile::Group LoudnessSettingsGroup() {
  return {"loudness", settingsfile::BindRows<S>(Settings(), kKeys), &AfterRead, nullptr};
}

}  // namespace loudness

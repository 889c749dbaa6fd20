// Loudness levelling's settings: the switch and the pre-amp, and their rows in the settings file
// ([DSPEffects]). UI thread only.
#pragma once

#include "settings_rows.h"

namespace loudness {

struct LoudnessSettings {
  // ---- [DSPEffects] ----
  bool Loudness = false;      // every file played at one perceived loudness (-18 LUFS)
  float LoudnessPreamp = 0;   // dB, -15..15: the gain of a file levelling knows nothing of yet

  friend bool operator==(const LoudnessSettings&, const LoudnessSettings&) = default;
};

// The process-wide record.
LoudnessSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file. After the effects' read the output stage's limiter
// follows the switch.
settingsfile::Group LoudnessSettingsGroup();

}  // namespace loudness

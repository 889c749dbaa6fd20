// The video engine's settings: hardware decoding and the video output; and their rows in the
// settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"

namespace video {

struct VideoSettings {
  // ---- [Video] ----
  bool HardwareDecoding = true;
  std::string VideoOutput = "gpu";  // the video engine's output driver
  // A video's audio-description track (for blind viewers) is chosen when it has one.
  bool PreferAudioDescription = true;

  friend bool operator==(const VideoSettings&, const VideoSettings&) = default;
};

// The process-wide record.
VideoSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file.
settingsfile::Group VideoSettingsGroup();

}  // namespace video

// Recording's settings: the output folder, the file-name template, the format and its bitrate;
// and their rows in the settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"

namespace recording {

struct RecordingSettings {
  // ---- [Recording] ----
  std::string Path;                            // the output folder; empty = the user's Music folder
  std::string Template = "%Y-%m-%d_%H-%M-%S";  // the file name, strftime fields
  int Format = 0;                              // 0 WAV, 1 MP3, 2 OGG, 3 FLAC
  int Bitrate = 192;                           // kbit/s, MP3 and OGG; not normalised

  friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

// The process-wide record.
RecordingSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file.
settingsfile::Group RecordingSettingsGroup();

}  // namespace recording

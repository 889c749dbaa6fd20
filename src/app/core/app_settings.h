// The application shell's settings: the window and tray, hand-overs from later instances, file
// types, updates and the interface language; and their rows in the settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"

namespace app {

struct AppSettings {
  // ---- [Playback] ----
  bool BringToFront = true;  // files handed over bring the window to the front
  bool MinimizeToTray = true;
  bool RegisterFileTypes = false;
  bool ShowTitleInWindow = true;
  bool CheckForUpdates = true;
  // Read on its own before anything is loaded (ReadAllowMultipleInstances); kept here so that
  // the Options dialog's choice is written back.
  bool AllowMultipleInstances = false;

  // ---- [Advanced] ----
  bool DisableBatchDelay = false;  // handed-over files open one at a time, without collecting

  // ---- [General] ----
  std::string Language;  // "en", "fr", or empty = chosen by the localization code

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The process-wide record.
AppSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file. After reading, the language goes to the language
// hook (SetLanguageApplier).
settingsfile::Group AppSettingsGroup();

}  // namespace app

// The application shell's record and its rows in the settings file.
#include "app_settings.h"

#include "settings_file.h"
#include "thread_check.h"

namespace app {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = AppSettings;

// Binds the process-wide AppSettings record to its rows in the settings file and hands them out as
// the "app" group. kKeys maps each section and key to a field. AppSettingsGroup binds those rows
// to Settings(). AfterRead runs after a read and passes the language on only when the read came
// from LoadSettings.
const settingsfile::Key<S> kKeys[] = {
    {"Playback", "BringToFront", &S::BringToFront},
    {"Playback", "MinimizeToTray", &S::MinimizeToTray},
    {"Playback", "RegisterFileTypes", &S::RegisterFileTypes},
    {"Playback", "ShowTitleInWindow", &S::ShowTitleInWindow},
    {"Playback", "CheckForUpdates", &S::CheckForUpdates},
    {"Playback", "AllowMultipleInstances", &S::AllowMultipleInstances},
    {"Advanced", "DisableBatchDelay", &S::DisableBatchDelay},
    {"General", "Language", &S::Language, Rule::None, 0, 0, 7},
};

void AfterRead(ReadBy pass) {
  if (pass == ReadBy::LoadSettings) ApplyLanguage(Settings().Language);
}

}  // namespace

AppSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  // Built on the first call; ResetSettings assigns a fresh default record over this same object.
  static AppSettings settings;
  return settings;
}

void ResetSettings() { Settings() = AppSettings{}; }

settingsfile::Group AppSettingsGroup() {
  return {"app", settingsfile::BindRows<S>(Settings(), kKeys), AfterRead, nullptr};
}

}  // namespace app

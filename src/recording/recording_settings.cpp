// Recording's record and its rows in the settings file.
#include "recording_settings.h"

#include "thread_check.h"

namespace recording {

namespace {

using settingsfile::Rule;
using S = RecordingSettings;

// Format is clamped to 0..3, one value for each of its four formats. Bitrate has no rule, so any
// stored value is taken as it is.
const settingsfile::Key<S> kKeys[] = {
    {"Recording", "Path", &S::Path, Rule::None, 0, 0, 511},
    {"Recording", "Template", &S::Template, Rule::None, 0, 0, 511},
    {"Recording", "Format", &S::Format, Rule::Clamp, 0, 3},
    {"Recording", "Bitrate", &S::Bitrate},
};

}  // namespace

RecordingSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  // The record is a function-local static, built on first use and shared by every caller on the UI
  // thread.
  static RecordingSettings settings;
  return settings;
}

void ResetSettings() { Settings() = RecordingSettings{}; }

settingsfile::Group RecordingSettingsGroup() {
  return {"recording", settingsfile::BindRows<S>(Settings(), kKeys), nullptr, nullptr};
}

}  // namespace recording

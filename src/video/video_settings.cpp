// The video engine's record and its rows in the settings file.
#include "video_settings.h"

#include "thread_check.h"

namespace video {

namespace {

using settingsfile::Rule;
using S = VideoSettings;

const settingsfile::Key<S> kKeys[] = {
    {"Video", "HardwareDecoding", &S::HardwareDecoding},
    {"Video", "VideoOutput", &S::VideoOutput, Rule::None, 0, 0, 63},
    {"Video", "PreferAudioDescription", &S::PreferAudioDescription},
};

}  // namespace

VideoSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static VideoSettings settings;
  return settings;
}

void ResetSettings() { Settings() = VideoSettings{}; }

settingsfile::Group VideoSettingsGroup() {
  return {"video", settingsfile::BindRows<S>(Settings(), kKeys), nullptr, nullptr};
}

}  // namespace video

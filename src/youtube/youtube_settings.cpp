// YouTube's record and its rows in the settings file.
#include "youtube_settings.h"

#include "settings_file.h"
#include "thread_check.h"

namespace youtube {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = YouTubeSettings;

const settingsfile::Key<S> kKeys[] = {
    {"YouTube", "YtdlpPath", &S::YtdlpPath, Rule::NotRead},
    {"YouTube", "ApiKey", &S::ApiKey, Rule::None, 0, 0, 511},
    {"YouTube", "VideoMode", &S::VideoMode},
};

void AfterRead(ReadBy pass) {
  if (pass == ReadBy::LoadSettings) Settings().YtdlpPath = FindYtDlp();
}

}  // namespace

YouTubeSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static YouTubeSettings settings;
  return settings;
}

void ResetSettings() { Settings() = YouTubeSettings{}; }

settingsfile::Group YouTubeSettingsGroup() {
  return {"youtube", settingsfile::BindRows<S>(Settings(), kKeys), AfterRead, nullptr};
}

}  // namespace youtube

// YouTube's record and its rows in the settings file.
#include "youtube_settings.h"

#include "settings_file.h"
#include "thread_check.h"

namespace youtube {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = YouTubeSettings;

// The stored YtdlpPath is bound with Rule::NotRead, so a load never takes it from the file;
// AfterRead fills it in instead.
const settingsfile::Key<S> kKeys[] = {
    {"YouTube", "YtdlpPath", &S::YtdlpPath, Rule::NotRead},
    {"YouTube", "ApiKey", &S::ApiKey, Rule::None, 0, 0, 511},
    {"YouTube", "VideoMode", &S::VideoMode},
    {"YouTube", "ApiHost", &S::ApiHost, Rule::None, 0, 0, 511},
    {"YouTube", "YtdlpApiHost", &S::YtdlpApiHost, Rule::None, 0, 0, 255},
    {"YouTube", "YtdlpDownloadHost", &S::YtdlpDownloadHost, Rule::None, 0, 0, 255},
    {"YouTube", "WatchHost", &S::WatchHost, Rule::None, 0, 0, 255},
};

// Runs after every read pass but acts only after LoadSettings; other passes leave the record
// exactly as read.
void AfterRead(ReadBy pass) {
  if (pass != ReadBy::LoadSettings) return;
  YouTubeSettings& s = Settings();
  // The program found now replaces the path, which is empty when none is found.
  s.YtdlpPath = FindYtDlp();
  s.ApiHost = settingsfile::ServiceAddressOr(s.ApiHost, kDefaultApiHost);
  s.YtdlpApiHost = settingsfile::ServiceAddressOr(s.YtdlpApiHost, kDefaultYtdlpApiHost);
  s.YtdlpDownloadHost = settingsfile::ServiceAddressOr(s.YtdlpDownloadHost, kDefaultYtdlpDownloadHost);
  s.WatchHost = settingsfile::ServiceAddressOr(s.WatchHost, kDefaultWatchHost);
}

}  // namespace

// One record per process, made on first use; every call must come from the UI thread.
YouTubeSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static YouTubeSettings settings;
  return settings;
}

// Assigning a default-made record returns every field, YtdlpPath included, to its initializer.
void ResetSettings() { Settings() = YouTubeSettings{}; }

// The rows point into the live record, so a read writes straight into Settings().
settingsfile::Group YouTubeSettingsGroup() {
  return {"youtube", settingsfile::BindRows<S>(Settings(), kKeys), AfterRead, nullptr};
}

}  // namespace youtube

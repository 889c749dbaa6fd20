// Podcasts' record and its rows in the settings file.
#include "podcast_settings.h"


#include "thread_check.h"

namespace podcasts {

namespace {

using settingsfile::Rule;
using S = PodcastSettings;

// Each row ties a section and key to a member; AutoRefreshHours is clamped between 0 and
// kMaxAutoRefreshHours.
const settingsfile::Key<S> kKeys[] = {
    {"Downloads", "Path", &S::DownloadsPath, Rule::None, 0, 0, 511},
    {"Downloads", "OrganizeByFeed", &S::OrganizeByFeed},
    {"Podcasts", "ITunesHost", &S::ITunesHost, Rule::None, 0, 0, 255},
    {"Podcasts", "AutoRefreshHours", &S::AutoRefreshHours, Rule::Clamp, 0, kMaxAutoRefreshHours},
};

void AfterRead(settingsfile::ReadBy pass) {
  // Only a LoadSettings read sets a missing or malformed host back to its default; other read
  // passes keep it as read.
  if (pass == settingsfile::ReadBy::LoadSettings)
    Settings().ITunesHost = settingsfile::ServiceAddressOr(Settings().ITunesHost, kDefaultITunesHost);
}

}  // namespace

PodcastSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static PodcastSettings settings;
  return settings;
}

// Assigning a value-initialized record restores every member initializer.
void ResetSettings() { Settings() = PodcastSettings{}; }

settingsfile::Group PodcastSettingsGroup() {
  // The rows write straight into the process-wide record, and AfterRead runs after each read.
  return {"podcasts", settingsfile::BindRows<S>(Settings(), kKeys), &AfterRead, nullptr};
}

}  // namespace podcasts

// Podcasts' record and its rows in the settings file.
#include "podcast_settings.h"

#include <strings.h>

#include "thread_check.h"

namespace podcasts {

namespace {

using settingsfile::Rule;
using S = PodcastSettings;

const settingsfile::Key<S> kKeys[] = {
    {"Downloads", "Path", &S::DownloadsPath, Rule::None, 0, 0, 511},
    {"Downloads", "OrganizeByFeed", &S::OrganizeByFeed},
    {"Podcasts", "ITunesHost", &S::ITunesHost, Rule::None, 0, 0, 255},
    {"Podcasts", "AutoRefreshHours", &S::AutoRefreshHours, Rule::Clamp, 0, kMaxAutoRefreshHours},
};

// `host` without trailing "/" when it is an http(s) address with something after the scheme;
// else the default.
std::string NormalHost(std::string host) {
  while (!host.empty() && host.back() == '/') host.pop_back();
  const bool https = strncasecmp(host.c_str(), "https://", 8) == 0;
  const bool http = strncasecmp(host.c_str(), "http://", 7) == 0;
  if (!(https && host.size() > 8) && !(http && host.size() > 7)) return kDefaultITunesHost;
  return host;
}

void AfterRead(settingsfile::ReadBy pass) {
  if (pass == settingsfile::ReadBy::LoadSettings)
    Settings().ITunesHost = NormalHost(Settings().ITunesHost);
}

}  // namespace

PodcastSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static PodcastSettings settings;
  return settings;
}

void ResetSettings() { Settings() = PodcastSettings{}; }

settingsfile::Group PodcastSettingsGroup() {
  return {"podcasts", settingsfile::BindRows<S>(Settings(), kKeys), &AfterRead, nullptr};
}

}  // namespace podcasts

// YouTube's record and its rows in the settings file.
#include "youtube_settings.h"

#include <strings.h>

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
    {"YouTube", "ApiHost", &S::ApiHost, Rule::None, 0, 0, 511},
    {"YouTube", "YtdlpApiHost", &S::YtdlpApiHost, Rule::None, 0, 0, 255},
    {"YouTube", "YtdlpDownloadHost", &S::YtdlpDownloadHost, Rule::None, 0, 0, 255},
};

// `host` without trailing "/" when it is an http(s) address with something after the scheme;
// else `fallback`.
std::string NormalHost(std::string host, const char* fallback) {
  while (!host.empty() && host.back() == '/') host.pop_back();
  const bool https = strncasecmp(host.c_str(), "https://", 8) == 0;
  const bool http = strncasecmp(host.c_str(), "http://", 7) == 0;
  if (!(https && host.size() > 8) && !(http && host.size() > 7)) return fallback;
  return host;
}

void AfterRead(ReadBy pass) {
  if (pass != ReadBy::LoadSettings) return;
  YouTubeSettings& s = Settings();
  s.YtdlpPath = FindYtDlp();
  s.ApiHost = NormalHost(s.ApiHost, kDefaultApiHost);
  s.YtdlpApiHost = NormalHost(s.YtdlpApiHost, kDefaultYtdlpApiHost);
  s.YtdlpDownloadHost = NormalHost(s.YtdlpDownloadHost, kDefaultYtdlpDownloadHost);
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

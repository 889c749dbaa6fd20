// Podcasts' settings: where episodes are downloaded and whether by feed, how often subscriptions
// refresh by themselves, the iTunes search's address; and their rows in the settings file. UI
// thread only.
#pragma once

#include <string>

#include "settings_rows.h"

namespace podcasts {

inline constexpr const char* kDefaultITunesHost = "https://itunes.apple.com";
inline constexpr int kDefaultAutoRefreshHours = 6;
inline constexpr int kMaxAutoRefreshHours = 168;  // a week

struct PodcastSettings {
  // ---- [Downloads] ----
  std::string DownloadsPath;    // empty = no downloads folder: episode downloads are refused
  bool OrganizeByFeed = false;  // a folder per feed inside it

  // ---- [Podcasts] ----
  // The iTunes search's base: an http:// or https:// address without a path or trailing "/".
  std::string ITunesHost = kDefaultITunesHost;
  // Subscriptions refresh by themselves at start and then every this many hours; 0 = never.
  int AutoRefreshHours = kDefaultAutoRefreshHours;

  friend bool operator==(const PodcastSettings&, const PodcastSettings&) = default;
};

// The process-wide record.
PodcastSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file. After a read, an ITunesHost that is empty or not
// http(s) becomes its default and trailing "/" are dropped.
settingsfile::Group PodcastSettingsGroup();

}  // namespace podcasts

// Podcasts' settings: where episodes are downloaded and whether by feed; and their rows in the
// settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"

namespace podcasts {

struct PodcastSettings {
  // ---- [Downloads] ----
  std::string DownloadsPath;    // empty = no downloads folder: episode downloads are refused
  bool OrganizeByFeed = false;  // a folder per feed inside it

  friend bool operator==(const PodcastSettings&, const PodcastSettings&) = default;
};

// The process-wide record.
PodcastSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file.
settingsfile::Group PodcastSettingsGroup();

}  // namespace podcasts

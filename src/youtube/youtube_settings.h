// YouTube's settings: the yt-dlp program in use, the search service's key and host and the
// video mode; and their rows in the settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"
#include "youtube_search.h"

namespace youtube {

struct YouTubeSettings {
  // ---- [YouTube] ----
  std::string YtdlpPath;  // the yt-dlp program in use, found at every load; empty = none
  std::string ApiKey;     // the video-search service's optional key
  bool VideoMode = false;
  std::string ApiHost = kDefaultApiHost;  // the search service's scheme and host

  friend bool operator==(const YouTubeSettings&, const YouTubeSettings&) = default;
};

// The process-wide record.
YouTubeSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file. The stored YtdlpPath is never read: after reading,
// the program is looked for again (FindYtDlp) and the one found is written at the next save.
settingsfile::Group YouTubeSettingsGroup();

}  // namespace youtube

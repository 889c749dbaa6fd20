// YouTube's settings: the yt-dlp program in use, the search service's key and host and the
// video mode; and their rows in the settings file. UI thread only.
#pragma once

#include <string>

#include "settings_rows.h"
#include "youtube_search.h"

namespace youtube {

// Where the newest yt-dlp release is looked up and downloaded from (ytdlp_update.h).
inline constexpr const char* kDefaultYtdlpApiHost = "https://api.github.com";
inline constexpr const char* kDefaultYtdlpDownloadHost = "https://github.com";
// Where a video's watch page is: yt-dlp and the video engine are given that page.
inline constexpr const char* kDefaultWatchHost = "https://www.youtube.com";

struct YouTubeSettings {
  // ---- [YouTube] ----
  std::string YtdlpPath;  // the yt-dlp program in use, found at every load; empty = none
  std::string ApiKey;     // the video-search service's optional key
  bool VideoMode = false;
  std::string ApiHost = kDefaultApiHost;  // the search service's scheme and host
  // The release service's API and download site: http:// or https:// addresses without a path;
  // the request paths are appended.
  std::string YtdlpApiHost = kDefaultYtdlpApiHost;
  std::string YtdlpDownloadHost = kDefaultYtdlpDownloadHost;
  // The video site's scheme and host in the watch address of a video.
  std::string WatchHost = kDefaultWatchHost;

  friend bool operator==(const YouTubeSettings&, const YouTubeSettings&) = default;
};

// The process-wide record.
YouTubeSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file. The stored YtdlpPath is never read: after reading,
// the program is looked for again (FindYtDlp) and the one found is written at the next save. A
// release or watch host that is empty or not http(s) reads as its default, trailing "/" dropped.
settingsfile::Group YouTubeSettingsGroup();

}  // namespace youtube

// Internet radio's settings: the base addresses of the three station directories; and their
// rows in the settings file. The record is the UI thread's; the searches run on workers and read
// the addresses through DirectoryHostsNow(), a copy published after every read of the file.
#pragma once

#include <string>

#include "settings_rows.h"

namespace radio {

inline constexpr const char* kDefaultRadioBrowserHost = "https://de1.api.radio-browser.info";
inline constexpr const char* kDefaultTuneInHost = "http://opml.radiotime.com";
inline constexpr const char* kDefaultIHeartHost = "https://api.iheart.com";

struct RadioSettings {
  // ---- [Radio] ----
  // Each an http:// or https:// address without a path; the request paths are appended to it.
  std::string RadioBrowserHost = kDefaultRadioBrowserHost;
  std::string TuneInHost = kDefaultTuneInHost;
  std::string IHeartHost = kDefaultIHeartHost;

  friend bool operator==(const RadioSettings&, const RadioSettings&) = default;
};

// The process-wide record. UI thread only.
RadioSettings& Settings();
// Every field back to its default, published (tests).
void ResetSettings();

// The record's rows in the settings file. After a read, an address that is empty or not http(s)
// becomes its default, trailing "/" are dropped, and the addresses are published.
settingsfile::Group RadioSettingsGroup();

// The directories' addresses as the searches use them. Thread-safe.
struct DirectoryHosts {
  std::string radio_browser = kDefaultRadioBrowserHost;
  std::string tune_in = kDefaultTuneInHost;
  std::string iheart = kDefaultIHeartHost;
};
DirectoryHosts DirectoryHostsNow();
// Normalises the record's addresses (as after a read) and publishes them. UI thread only.
void PublishDirectoryHosts();

}  // namespace radio

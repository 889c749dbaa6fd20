// Internet radio's record, its rows in the settings file, and the addresses published for the
// searches' workers.
#include "radio_settings.h"

#include <mutex>

#include "thread_check.h"

namespace radio {

namespace {

using settingsfile::Rule;
using S = RadioSettings;

// Each row ties a key of the [Radio] section to its field of the record; RadioSettingsGroup binds
// the rows to Settings().
const settingsfile::Key<S> kKeys[] = {
    {"Radio", "RadioBrowserHost", &S::RadioBrowserHost, Rule::None, 0, 0, 255},
    {"Radio", "TuneInHost", &S::TuneInHost, Rule::None, 0, 0, 255},
    {"Radio", "IHeartHost", &S::IHeartHost, Rule::None, 0, 0, 255},
};

// ---- The published copy, guarded by g_hosts_mutex ----
std::mutex g_hosts_mutex;
DirectoryHosts g_hosts;

// Only a read made by LoadSettings publishes; any other read pass leaves the published copy as it
// was.
void AfterRead(settingsfile::ReadBy pass) {
  if (pass == settingsfile::ReadBy::LoadSettings) PublishDirectoryHosts();
}

}  // namespace

RadioSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static RadioSettings settings;
  return settings;
}

// Publishing here keeps DirectoryHostsNow() in step with the reset record.
void ResetSettings() {
  Settings() = RadioSettings{};
  PublishDirectoryHosts();
}

settingsfile::Group RadioSettingsGroup() {
  return {"radio", settingsfile::BindRows<S>(Settings(), kKeys), &AfterRead, nullptr};
}

// The copy is taken under the lock, so a worker never reads a string while PublishDirectoryHosts
// replaces it.
DirectoryHosts DirectoryHostsNow() {
  std::lock_guard lk(g_hosts_mutex);
  return g_hosts;
}

// The record itself is rewritten with ServiceAddressOr's results before being copied under the
// lock, so Settings() and DirectoryHostsNow() then hold the same three addresses.
void PublishDirectoryHosts() {
  RadioSettings& s = Settings();
  s.RadioBrowserHost = settingsfile::ServiceAddressOr(s.RadioBrowserHost, kDefaultRadioBrowserHost);
  s.TuneInHost = settingsfile::ServiceAddressOr(s.TuneInHost, kDefaultTuneInHost);
  s.IHeartHost = settingsfile::ServiceAddressOr(s.IHeartHost, kDefaultIHeartHost);
  std::lock_guard lk(g_hosts_mutex);
  g_hosts = {s.RadioBrowserHost, s.TuneInHost, s.IHeartHost};
}

}  // namespace radio

// Reading and writing the settings groups: the joined list and its order of writing, the two read
// passes, the atomic save, and the reports of a write that failed.
#include "settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "profile.h"
#include "settings_save.h"
#include "thread_check.h"

namespace {

// UI thread: the groups given to UseSettingsGroups, and their rows in the order of writing.
struct Registry {
  settingsfile::Groups groups;
  std::vector<const settingsfile::Row*> write_order;
  std::string path;  // the settings file; empty until resolved
  LanguageApplier language_applier = nullptr;
  WriteFailureReporter write_failure_reporter = nullptr;
};

Registry& TheRegistry() {
  SL_ASSERT_UI_THREAD();
  static Registry registry;
  return registry;
}

// The position of `name` in `names`, or names.size() when it is not there.
std::size_t IndexIn(const std::vector<const char*>& names, const char* name) {
  const auto it = std::find_if(names.begin(), names.end(),
                               [name](const char* n) { return std::strcmp(n, name) == 0; });
  return static_cast<std::size_t>(it - names.begin());
}

// Every row of `groups`, sorted as `order` says; rows it does not place keep the groups' order.
std::vector<const settingsfile::Row*> RowsInWriteOrder(const settingsfile::Groups& groups,
                                                       const settingsfile::WriteOrder& order) {
  std::vector<const settingsfile::Row*> rows;
  std::vector<const char*> sections = order.sections;  // then the unlisted ones as they come
  for (const settingsfile::Group& g : groups) {
    for (const settingsfile::Row& r : g.rows) {
      rows.push_back(&r);
      if (IndexIn(sections, r.section) == sections.size()) sections.push_back(r.section);
    }
  }
  static const std::vector<const char*> kNoKeys;
  const auto keys_of = [&order](const char* section) -> const std::vector<const char*>& {
    for (const auto& [name, keys] : order.keys) {
      if (std::strcmp(name, section) == 0) return keys;
    }
    return kNoKeys;
  };
  const auto written_before = [&](const settingsfile::Row* a, const settingsfile::Row* b) {
    const std::size_t sa = IndexIn(sections, a->section), sb = IndexIn(sections, b->section);
    if (sa != sb) return sa < sb;
    const std::vector<const char*>& keys = keys_of(a->section);
    return IndexIn(keys, a->name) < IndexIn(keys, b->name);
  };
  std::stable_sort(rows.begin(), rows.end(), written_before);
  return rows;
}

void ReadPass(settingsfile::ReadBy pass) {
  const Registry& reg = TheRegistry();
  const profile::Profile p(SettingsFilePath());
  for (const settingsfile::Group& g : reg.groups) {
    for (const settingsfile::Row& r : g.rows) {
      if (r.read_by == pass) settingsfile::ReadRow(p, r);
    }
  }
  for (const settingsfile::Group& g : reg.groups) {
    if (g.after_read) g.after_read(pass);
  }
}

}  // namespace

// ---- The path ----

const std::string& SettingsFilePath() {
  Registry& reg = TheRegistry();
  if (reg.path.empty()) reg.path = ResolveSettingsPath();
  return reg.path;
}

void SetSettingsFilePathForTesting(const std::string& path) { TheRegistry().path = path; }

// ---- The groups ----

void UseSettingsGroups(settingsfile::Groups groups, settingsfile::WriteOrder order) {
  Registry& reg = TheRegistry();
  reg.groups = std::move(groups);
  reg.write_order = RowsInWriteOrder(reg.groups, order);
}

void LoadSettings() {
  TheRegistry().path = ResolveSettingsPath();
  ReadPass(settingsfile::ReadBy::LoadSettings);
}

void LoadEffectSettings() { ReadPass(settingsfile::ReadBy::LoadEffectSettings); }

bool SaveSettings() {
  const Registry& reg = TheRegistry();
  for (const settingsfile::Group& g : reg.groups) {
    if (g.before_write) g.before_write();
  }
  profile::Profile p(SettingsFilePath());
  for (const settingsfile::Row* r : reg.write_order) settingsfile::WriteRow(p, *r);
  return SaveSettingsProfile(p);
}

// ---- Hooks ----

void SetLanguageApplier(LanguageApplier apply) { TheRegistry().language_applier = apply; }

void ApplyLanguage(const std::string& code) {
  if (LanguageApplier apply = TheRegistry().language_applier) apply(code);
}

void SetWriteFailureReporter(WriteFailureReporter report) {
  TheRegistry().write_failure_reporter = report;
}

bool SaveSettingsProfile(const profile::Profile& p) {
  errno = 0;
  if (p.SaveIfChanged()) return true;
  const int cause = errno;
  if (WriteFailureReporter report = TheRegistry().write_failure_reporter) {
    report("Could not write " + p.path() + ": " +
           (cause != 0 ? std::strerror(cause) : "unknown cause"));
  }
  return false;
}

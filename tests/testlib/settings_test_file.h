// Test support for the settings file: every test with its own executable folder, XDG folders,
// home and PATH, the settings groups it names handed to the settings file with their records at
// their defaults, and loading from a text. Header only; the test links sl_storage (through its
// group's library).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "media.h"
#include "settings_file.h"

namespace testsupport {

// True when `text` has `line` as a whole line.
inline bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  using GroupFunction = settingsfile::Group (*)();
  using ResetFunction = void (*)();

  // `groups` are the groups the test registers (in this order), `resets` the reset functions of
  // their records.
  SettingsFileTest(std::vector<GroupFunction> groups, std::vector<ResetFunction> resets,
                   settingsfile::WriteOrder order = {})
      : groups_(std::move(groups)), resets_(std::move(resets)), order_(std::move(order)) {}

  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH"}) {
      const char* old = std::getenv(v);
      saved_env_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::filesystem::create_directories(exe_dir());
    ::setenv("HOME", dir_.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    ::setenv("PATH", dir_.file("bin").c_str(), 1);
    SetExecutableDirForTesting(exe_dir());
    SetSettingsFilePathForTesting("");
    ResetRecords();
    settingsfile::Groups groups;
    for (GroupFunction g : groups_) groups.push_back(g());
    UseSettingsGroups(std::move(groups), order_);
  }
  void TearDown() override {
    UseSettingsGroups({});
    SetExecutableDirForTesting("");
    SetSettingsFilePathForTesting("");
    SetLanguageApplier(nullptr);
    SetWriteFailureReporter(nullptr);
    ResetRecords();
    for (const auto& [name, value] : saved_env_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  void ResetRecords() {
    for (ResetFunction r : resets_) r();
  }

  std::string exe_dir() const { return dir_.file("app"); }
  std::string portable_ini() const { return dir_.file("app/Sonderlane.ini"); }
  std::string installed_ini() const { return dir_.file("config/Sonderlane/Sonderlane.ini"); }

  // Writes `text` as the (portable) settings file and loads everything from it into records
  // at their defaults.
  void LoadFrom(const std::string& text) {
    WriteFileBytes(portable_ini(), text);
    ResetRecords();
    LoadSettings();
    LoadEffectSettings();
  }

  TempDir dir_;

 private:
  std::vector<GroupFunction> groups_;
  std::vector<ResetFunction> resets_;
  settingsfile::WriteOrder order_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace testsupport

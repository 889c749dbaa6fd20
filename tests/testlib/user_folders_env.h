// Test support: the user's folders pointed into a test's temporary folder while an object lives
// (HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, and with `tmp` TMPDIR, made first), so downloads,
// caches and settings of the code under test never reach the real ones; the old values come back
// when it goes. Header only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media.h"

namespace testsupport {

class UserFoldersIn {
 public:
  // HOME → dir/home, XDG_CACHE_HOME → dir/cache, XDG_CONFIG_HOME → dir/config, TMPDIR → dir/tmp.
  explicit UserFoldersIn(const TempDir& dir, bool tmp = true) {
    Set("HOME", dir.file("home"));
    Set("XDG_CACHE_HOME", dir.file("cache"));
    Set("XDG_CONFIG_HOME", dir.file("config"));
    if (tmp) {
      Run("mkdir -p '" + dir.file("tmp") + "'");
      Set("TMPDIR", dir.file("tmp"));
    }
  }
  ~UserFoldersIn() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  UserFoldersIn(const UserFoldersIn&) = delete;
  UserFoldersIn& operator=(const UserFoldersIn&) = delete;

 private:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace testsupport

// The user's folders: environment variables, the account database and user-dirs.dirs.
#include "user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace desktop {

namespace {

// The value of `key` in user-dirs.dirs text: a line KEY="value" (shell syntax, as xdg-user-dirs
// writes it: "$HOME/..." or an absolute path; other forms are not trusted). Empty when absent.
std::string UserDirsValue(std::istream& in, const std::string& key, const std::string& home) {
  // Reads line by line and returns the value of the first line that matches `key` and yields an
  // absolute path; lines that fail any check below are skipped, so a later valid line can still
  // win.
  std::string line;
  while (std::getline(in, line)) {
    // Leading blanks and tabs are skipped, then blank lines and "#" comment lines are passed over.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, key.size() + 2, key + "=\"") != 0) continue;
    // With XDG_DOWNLOAD_DIR="$HOME/Dl", start is 0 + 16 + 2 = 18, the first byte after the opening
    // quote.
    const std::size_t start = i + key.size() + 2;
    const std::size_t end = line.find('"', start);
    if (end == std::string::npos) continue;
    std::string value = line.substr(start, end - start);
    // Only "$HOME" alone or followed by "/" is expanded; "$HOMEX" stays as written and is then
    // rejected as not absolute.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      // Without a home folder a "$HOME" value cannot be resolved, so the line is skipped.
      if (home.empty()) continue;
      value = home + value.substr(5);
    }
    if (value.empty() || value[0] != '/') continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return {};
}

}  // namespace

std::string HomeFolder() {
  // A relative or empty $HOME falls through to the account database.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  // Any failure, including a record too large for the 4096-byte buffer, ends in an empty result.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string XdgBaseFolder(BaseFolder which) {
  struct Rule {
    const char* variable;
    const char* fallback;
  };
  static constexpr Rule kRules[] = {{"XDG_CONFIG_HOME", "/.config"},
                                    {"XDG_DATA_HOME", "/.local/share"},
                                    {"XDG_STATE_HOME", "/.local/state"},
                                    {"XDG_CACHE_HOME", "/.cache"}};
  // The indexing relies on kRules following the enum order: Config, Data, State, Cache.
  const Rule& rule = kRules[static_cast<int>(which)];
  if (const char* v = std::getenv(rule.variable); v && v[0] == '/') return v;
  const std::string home = HomeFolder();
  // With home "/home/a" and Data, this gives "/home/a/.local/share".
  return home.empty() ? std::string() : home + rule.fallback;
}

std::string DownloadsFolder() {
  const std::string home = HomeFolder();
  const std::string config = XdgBaseFolder(BaseFolder::Config);
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    if (in) {
      // The home is passed so that "$HOME/..." values can be expanded.
      std::string value = UserDirsValue(in, "XDG_DOWNLOAD_DIR", home);
      if (!value.empty()) return value;
    }
  }
  return home.empty() ? std::string() : home + "/Downloads";
}

int MakeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return ENOENT;
  // Each prefix that ends just before a "/" is created, then the whole path: "/a/b" makes "/a",
  // then "/a/b".
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    // EEXIST is tolerated for parents that already exist, so the stat below still has to confirm
    // the final path is a folder.
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace desktop

// Process search over /proc: FindProcess and getProcessHandle, exported by the executable, and
// the same search limited to this user's own desktop session.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "screen_reader.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool Contains(const std::string& haystack, const std::string& lower_needle) {
  return !haystack.empty() && Lower(haystack).find(lower_needle) != std::string::npos;
}

// The first `limit` bytes of a /proc file, or "" when it cannot be read.
std::string ReadProcFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string data;
  char chunk[4096];
  while (in && data.size() < limit) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - data.size())));
    data.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return data;
}

std::string ExecutablePath(const std::string& dir) {
  char buf[4096];
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string FirstArgument(const std::string& dir) {
  std::string cmdline = ReadProcFile(dir + "/cmdline", 4096);
  return cmdline.substr(0, cmdline.find('\0'));
}

std::string ProcessName(const std::string& dir) {
  std::string comm = ReadProcFile(dir + "/comm", 64);
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm;
}

// A process that has ended but not been reaped yet (a zombie) still shows its names; it is not
// running, and an orphan's zombie may stay until init gets round to it.
bool HasEnded(const std::string& dir) {
  std::string stat = ReadProcFile(dir + "/stat", 512);
  size_t paren = stat.rfind(')');  // the name in parentheses may itself hold ") "
  if (paren == std::string::npos || paren + 2 >= stat.size()) return true;
  char state = stat[paren + 2];
  return state == 'Z' || state == 'X';
}

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// ---- The session a process belongs to ----

// The longest environment read; the variables compared sit far below this in practice.
constexpr size_t kEnvironLimit = 1 << 20;

// ":0.0", ":0" and "unix:0" name the same display; a host other than the local one stays.
std::string NormalDisplay(std::string display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  const size_t dot = display.find('.', colon);
  if (dot != std::string::npos) display.erase(dot);
  if (display.compare(0, colon, "unix") == 0) display.erase(0, colon);
  return display;
}

// A relative WAYLAND_DISPLAY names a socket in the process's XDG_RUNTIME_DIR.
std::string NormalWayland(const std::string& name, const char* runtime_dir) {
  if (name.empty() || name[0] == '/' || runtime_dir == nullptr) return name;
  return std::string(runtime_dir) + "/" + name;
}

// The display variables of one process, normalised; empty when unset.
struct Displays {
  std::string wayland, x11;
};

Displays OwnDisplays() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  Displays d;
  if (wayland && *wayland) d.wayland = NormalWayland(wayland, std::getenv("XDG_RUNTIME_DIR"));
  if (x11 && *x11) d.x11 = NormalDisplay(x11);
  return d;
}

// The value of `key` in a NUL-separated environment block, if set.
std::optional<std::string> EnvironValue(const std::string& block, const std::string& key) {
  const std::string prefix = key + "=";
  for (size_t pos = 0; pos < block.size();) {
    size_t end = block.find('\0', pos);
    if (end == std::string::npos) end = block.size();
    if (block.compare(pos, prefix.size(), prefix) == 0) {
      return block.substr(pos + prefix.size(), end - pos - prefix.size());
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// The real user id on the "Uid:" line of /proc/PID/status, or -1.
long RealUid(const std::string& dir) {
  std::ifstream in(dir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

bool InSession(const std::string& dir, const Displays& own) {
  if (RealUid(dir) != static_cast<long>(getuid())) return false;
  if (own.wayland.empty() && own.x11.empty()) return true;
  const std::string block = ReadProcFile(dir + "/environ", kEnvironLimit);
  if (!own.wayland.empty()) {
    std::optional<std::string> runtime = EnvironValue(block, "XDG_RUNTIME_DIR");
    if (auto v = EnvironValue(block, "WAYLAND_DISPLAY"); v && !v->empty() &&
        NormalWayland(*v, runtime ? runtime->c_str() : nullptr) == own.wayland) {
      return true;
    }
  }
  if (!own.x11.empty()) {
    if (auto v = EnvironValue(block, "DISPLAY"); v && !v->empty() && NormalDisplay(*v) == own.x11) {
      return true;
    }
  }
  return false;
}

// The first running process matching `name` for which `accept(dir)` holds (every one when it is
// null); its path is written as getProcessHandle describes.
template <typename Accept>
pid_t Search(const char* name, char* path, size_t path_size, Accept accept) {
  if (name == nullptr || *name == '\0') return 0;
  const std::string needle = Lower(name);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    if (!IsProcessId(entry->d_name)) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    std::string exe = ExecutablePath(dir);
    std::string argv0;
    bool match = Contains(exe, needle);
    if (!match) {
      argv0 = FirstArgument(dir);
      match = Contains(argv0, needle) || Contains(ProcessName(dir), needle);
    }
    if (!match || HasEnded(dir) || !accept(dir)) continue;
    found = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (path != nullptr && path_size > 0) {
      if (exe.empty()) exe = argv0.empty() ? FirstArgument(dir) : argv0;
      size_t n = std::min(exe.size(), path_size - 1);
      std::memcpy(path, exe.data(), n);
      path[n] = '\0';
    }
    break;
  }
  closedir(proc);
  return found;
}

}  // namespace

extern "C" pid_t getProcessHandle(const char* name, char* path, size_t path_size) {
  return Search(name, path, path_size, [](const std::string&) { return true; });
}

pid_t FindProcessInOwnSession(const char* name) {
  const Displays own = OwnDisplays();
  return Search(name, nullptr, 0, [&own](const std::string& dir) { return InSession(dir, own); });
}

extern "C" bool FindProcess(const char* name, char* path, size_t path_size) {
  return getProcessHandle(name, path, path_size) > 0;
}

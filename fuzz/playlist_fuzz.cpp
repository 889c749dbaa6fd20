// Fuzzes playlist reading: the input as an M3U file and as a PLS file (UTF-8, Windows-1252 or
// UTF-16), and as pasted text. Folder scans are confined to this process's scratch folder (see
// __wrap_opendir), so a line naming "/" does not walk the whole disk on every input.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "playlist_files.h"

extern "C" DIR* __real_opendir(const char* name);

namespace {
bool g_confined = false;  // set while an input runs (libFuzzer lists its corpus folders too)
}  // namespace

// Every opendir of this binary (it links with --wrap=opendir): while an input runs, folders
// outside the scratch folder read as unreadable.
extern "C" DIR* __wrap_opendir(const char* name) {
  if (!g_confined) return __real_opendir(name);
  static const std::string root = [] {
    char* real = realpath(fuzz::ScratchFolder().c_str(), nullptr);
    std::string r = real ? real : fuzz::ScratchFolder();
    std::free(real);
    return r;
  }();
  char* real = realpath(name, nullptr);
  const bool inside = real && std::strncmp(real, root.c_str(), root.size()) == 0 &&
                      (real[root.size()] == '\0' || real[root.size()] == '/');
  std::free(real);
  if (!inside) {
    errno = EACCES;
    return nullptr;
  }
  return __real_opendir(name);
}

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// A small music folder for lines that name it ("music", "music/sub", ...).
void MakeMusicFolder(const std::string& root) {
  static bool made = false;
  if (made) return;
  made = true;
  for (const char* dir : {"/music", "/music/sub"}) mkdir((root + dir).c_str(), 0700);
  for (const char* file : {"/music/a.mp3", "/music/b.OGG", "/music/notes.txt", "/music/sub/c.flac"})
    fuzz::WriteFile(root + file, "", 0);
}

// Entries are UTF-8 lines: a URL, an absolute or Windows path kept as written, or a path in the
// playlist's folder.
void CheckEntries(const std::vector<std::string>& entries, const std::string& base, bool pls) {
  for (const std::string& e : entries) {
    FUZZ_CHECK(!e.empty() && fuzz::IsValidUtf8(e));
    FUZZ_CHECK(e.find('\n') == std::string::npos);
    if (pls) FUZZ_CHECK(e.find('\r') == std::string::npos);
    const bool url = StartsWithNoCase(e, "http://") || StartsWithNoCase(e, "https://") ||
                     StartsWithNoCase(e, "ftp://");
    const bool kept = e[0] == '/' || (e.size() >= 2 && e[1] == ':') || e.find('\\') != e.npos;
    FUZZ_CHECK(url || kept || e.rfind(base, 0) == 0);
  }
  // At most 1000 FileN values, each at most the music folder's three files.
  if (pls) FUZZ_CHECK(entries.size() <= 3000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = fuzz::ScratchFolder();
  MakeMusicFolder(root);
  g_confined = true;
  const std::string base = root + "/";
  for (const char* name : {"list.m3u", "list.pls"}) {
    const std::string path = base + name;
    fuzz::WriteFile(path, data, size);
    CheckEntries(playback::ReadPlaylistFile(path), base, std::string_view(name).ends_with(".pls"));
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& e : playback::EntriesFromPastedText(text)) {
    FUZZ_CHECK(!e.empty());
    if (e.starts_with("http://") || e.starts_with("https://") || e.starts_with("mms://") ||
        e.starts_with("rtsp://")) {
      // Taken as written: one trimmed line.
      FUZZ_CHECK(fuzz::Contains(text, e) && e.find_first_of("\r\n") == std::string::npos);
      FUZZ_CHECK(e.back() != ' ' && e.back() != '\t');
    } else {
      struct stat st;
      FUZZ_CHECK(stat(e.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && playback::IsSupportedExtension(e));
    }
  }
  g_confined = false;
  return 0;
}

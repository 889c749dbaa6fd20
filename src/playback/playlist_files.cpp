// Playlist files and folders on disk: folder scans by directory listing in name order (no stat
// per entry when the listing gives the type), M3U/M3U8/PLS reading with UTF-8 or Windows-1252
// lines, M3U writing.
#include "playlist_files.h"

#include "ascii.h"
#include "cue_tracks.h"
#include "utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace playback {

namespace {

constexpr int kMaxScanDepth = 32;
// Longest line (and PLS value) taken in one piece; longer lines are read in pieces of this size.
constexpr size_t kMaxLineBytes = 4095;
constexpr int kMaxPlsEntries = 1000;
// A PLS file (or a UTF-16 playlist) is read whole; only its first 64 MiB count (1000 full PLS
// entries need about 4 MiB).
constexpr size_t kMaxWholeFileBytes = 64u << 20;
// Pasted names this long or longer are skipped.
constexpr size_t kMaxPastedName = 32768;

constexpr std::array<std::string_view, 17> kSupported = {
    ".mp3",  ".wav",  ".ogg", ".oga", ".flac", ".m4a",  ".m4b", ".wma", ".aac",
    ".opus", ".aiff", ".ape", ".wv",  ".mid",  ".midi", ".dff", ".dsf"};

using text::AsciiUpper;
using text::EqualsNoCase;
using text::StartsWithNoCase;

// The text from the last '.' of the file name (the part after the last '/'), or empty.
std::string_view Extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularOrOther(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A line of a playlist file as UTF-8: as it is when valid UTF-8, else read as Windows-1252.
std::string DecodeLine(std::string_view line) { return text::Utf8OrCp1252(line); }

// URLs and absolute paths are kept; so are Windows paths (drive letter or backslashes), which
// cannot be resolved here. Anything else is relative to the playlist's folder.
std::string ResolveLine(const std::string& line, const std::string& base) {
  if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://") ||
      StartsWithNoCase(line, "ftp://")) {
    return line;
  }
  bool windows = (line.size() >= 2 && line[1] == ':') || line.find('\\') != std::string::npos;
  if (line[0] == '/' || windows) return line;
  return base + line;
}

// A sheet's tracks, or the sheet itself when it gives none: opening that says why it cannot play.
void AppendCueSheet(const std::string& sheet, std::vector<std::string>& out) {
  std::vector<std::string> tracks = CueSheetEntries(sheet);
  if (tracks.empty()) {
    out.push_back(sheet);
  } else {
    out.insert(out.end(), std::make_move_iterator(tracks.begin()), std::make_move_iterator(tracks.end()));
  }
}

// Steps shared by M3U lines and PLS values: resolve, then scan a folder or append the entry.
void AddLine(const std::string& decoded, const std::string& base, std::vector<std::string>& out) {
  std::string entry = ResolveLine(decoded, base);
  if (IsDirectory(entry)) {
    ScanFolder(entry, out, 0);
  } else if (IsCueSheet(entry)) {
    AppendCueSheet(entry, out);
  } else {
    out.push_back(std::move(entry));
  }
}

std::string BaseFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens a playlist for reading only when it is a regular file, so that a FIFO or device given a
// playlist's name cannot block the reader.
File OpenRegularFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return File(f);
}

// One line of an M3U file: trimmed, comments and directives skipped, the rest decoded and added.
void AddM3uLine(std::string_view line, const std::string& base, std::vector<std::string>& out) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' ||
                           line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') return;
  AddLine(DecodeLine(line), base, out);
}

// The whole of a small text file, at most `limit` bytes.
std::string ReadAll(FILE* f, size_t limit) {
  std::string text;
  char chunk[65536];
  size_t got;
  while (text.size() < limit && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.append(chunk, got);
  }
  return text;
}

// A file saved as UTF-16 (Notepad's "Unicode") starts with FF FE or FE FF: its text as UTF-8,
// read whole (up to `limit` bytes). Returns false, having read nothing, for any other file.
bool ReadUtf16File(FILE* f, size_t limit, std::string& text) {
  unsigned char mark[2];
  if (std::fread(mark, 1, 2, f) == 2) {
    bool little = mark[0] == 0xFF && mark[1] == 0xFE, big = mark[0] == 0xFE && mark[1] == 0xFF;
    if (little || big) {
      text = text::Utf16ToUtf8(ReadAll(f, limit), big);
      return true;
    }
  }
  std::rewind(f);
  return false;
}

std::vector<std::string> ReadM3u(const std::string& path) {
  std::vector<std::string> out;
  File f = OpenRegularFile(path);
  if (!f) return out;
  std::string base = BaseFolder(path);
  std::string wide;
  if (ReadUtf16File(f.get(), kMaxWholeFileBytes, wide)) {
    for (size_t pos = 0; pos < wide.size();) {
      size_t end = std::min(wide.find('\n', pos), wide.size());
      AddM3uLine(std::string_view(wide).substr(pos, std::min(end - pos, kMaxLineBytes)), base, out);
      pos = end + 1;
    }
    return out;
  }
  char buf[kMaxLineBytes + 1];
  bool first = true;
  // fgets hands over at most 4095 bytes at a time: a longer line arrives in pieces, each taken
  // as a line of its own, which bounds memory whatever the file holds.
  while (std::fgets(buf, sizeof buf, f.get())) {
    std::string_view line(buf, std::strlen(buf));
    if (first && line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) {
      line.remove_prefix(3);
    }
    first = false;
    AddM3uLine(line, base, out);
  }
  return out;
}

std::string_view Trim(std::string_view s, std::string_view chars = " \t\r\n") {
  size_t a = s.find_first_not_of(chars);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(chars);
  return s.substr(a, b - a + 1);
}

// The value of `key` in section `section` of an INI text, read the way the Windows profile
// reader does: names without regard to case, the first section and key of a name win, values
// trimmed and one pair of enclosing double quotes removed.
class IniSection {
 public:
  IniSection(std::string_view text, std::string_view section) {
    bool inside = false, seen = false;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = Trim(text.substr(pos, end - pos), " \t");
      pos = end + 1;
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        size_t close = line.find(']');
        std::string_view name = Trim(
            line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1),
            " \t");
        if (inside) break;  // only the first section of that name counts
        inside = !seen && EqualsNoCase(name, section);
        seen = seen || inside;
        continue;
      }
      if (!inside) continue;
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      pairs_.emplace_back(Trim(line.substr(0, eq), " \t"), Trim(line.substr(eq + 1), " \t"));
    }
  }

  std::string_view Get(std::string_view key) const {
    for (const auto& [k, v] : pairs_) {
      if (!EqualsNoCase(k, key)) continue;
      std::string_view value = v;
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value.substr(0, kMaxLineBytes);
    }
    return {};
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> pairs_;
};

std::vector<std::string> ReadPls(const std::string& path) {
  std::vector<std::string> out;
  File f = OpenRegularFile(path);
  if (!f) return out;
  std::string text;
  if (!ReadUtf16File(f.get(), kMaxWholeFileBytes, text)) text = ReadAll(f.get(), kMaxWholeFileBytes);
  std::string_view view = text;
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  IniSection section(view, "playlist");
  std::string base = BaseFolder(path);
  for (int n = 1; n <= kMaxPlsEntries; ++n) {
    std::string_view value = section.Get("File" + std::to_string(n));
    if (value.empty()) break;  // the first missing or empty FileN ends the list
    AddLine(DecodeLine(value), base, out);
  }
  return out;
}

// The order a folder's entries are played in: by name without regard to case (letters compared
// as capitals, the order of Windows file systems, so "_intro" follows "Zebra"), then by bytes
// so that names differing only in case keep one order. Listings on Linux come in no
// particular order; an album must play as its track numbers say.
bool NameLess(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

struct FolderEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK, other DT_* values, or DT_UNKNOWN
};

// The entries of an open folder but "." and "..", in play order.
std::vector<FolderEntry> ReadFolder(DIR* dir) {
  std::vector<FolderEntry> entries;
  while (const dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    entries.push_back({name, e->d_type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return NameLess(a.name, b.name); });
  return entries;
}

// The audio files of a folder that a CUE sheet beside them describes alone (one long file of a
// whole album or book): each file's name and the sheet's track entries, which stand for it.
std::map<std::string, std::vector<std::string>> SheetTracksOfFolder(
    const std::string& folder, const std::vector<FolderEntry>& entries) {
  std::map<std::string, std::vector<std::string>> covered;
  for (const FolderEntry& e : entries) {
    if (e.type == DT_DIR || e.type == DT_LNK || !IsCueSheet(e.name)) continue;
    const std::string sheet = folder + e.name;
    const std::string audio = CueSheetSingleFile(sheet);
    if (audio.size() <= folder.size() || audio.compare(0, folder.size(), folder) != 0) continue;
    const std::string name = audio.substr(folder.size());
    if (name.find('/') != std::string::npos || covered.count(name)) continue;
    std::vector<std::string> tracks = CueSheetEntries(sheet);
    if (!tracks.empty()) covered.emplace(name, std::move(tracks));
  }
  return covered;
}

void ScanFolderInto(std::string& folder, std::vector<std::string>& list, int depth) {
  if (depth > kMaxScanDepth) return;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return;
  std::vector<FolderEntry> entries = ReadFolder(dir);
  size_t folder_len = folder.size();
  if (folder.empty() || folder.back() != '/') folder += '/';
  size_t prefix_len = folder.size();
  const auto covered = SheetTracksOfFolder(folder, entries);
  for (const FolderEntry& e : entries) {
    unsigned char type = e.type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      folder.resize(prefix_len);
      folder += e.name;
      ScanFolderInto(folder, list, depth + 1);
    } else if (auto sheet = covered.find(e.name); sheet != covered.end()) {
      list.insert(list.end(), sheet->second.begin(), sheet->second.end());
    } else if (IsSupportedExtension(e.name)) {
      folder.resize(prefix_len);
      folder += e.name;
      list.push_back(folder);
    }
  }
  closedir(dir);
  folder.resize(folder_len);
}

}  // namespace

bool IsSupportedExtension(std::string_view path) {
  std::string_view ext = Extension(path);
  for (std::string_view s : kSupported) {
    if (EqualsNoCase(ext, s)) return true;
  }
  return false;
}

bool IsPlaylistFile(std::string_view path) {
  std::string_view ext = Extension(path);
  return EqualsNoCase(ext, ".m3u") || EqualsNoCase(ext, ".m3u8") || EqualsNoCase(ext, ".pls") ||
         IsCueSheet(path);
}

void ScanFolder(const std::string& folder, std::vector<std::string>& list, int depth) {
  std::string path = folder;
  ScanFolderInto(path, list, depth);
}

int LoadFolderOf(const std::string& path, std::vector<std::string>& list) {
  list.clear();
  // A sheet's track, or a sheet, loads the sheet's tracks.
  if (std::optional<CueEntryName> track = ParseCueEntry(path)) {
    AppendCueSheet(track->sheet, list);
    auto at = std::find(list.begin(), list.end(), path);
    if (at != list.end()) return static_cast<int>(at - list.begin());
    list.assign(1, path);
    return 0;
  }
  if (IsCueSheet(path)) {
    AppendCueSheet(path, list);
    return 0;
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    list.push_back(path);
    return 0;
  }
  std::string folder = path.substr(0, slash + 1);
  std::string_view file_name = std::string_view(path).substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    list.push_back(path);
    return 0;
  }
  std::vector<FolderEntry> entries = ReadFolder(dir);
  closedir(dir);
  const auto covered = SheetTracksOfFolder(folder, entries);
  int found = -1;
  for (const FolderEntry& e : entries) {
    if (e.type == DT_DIR || !IsSupportedExtension(e.name)) continue;
    if (e.type != DT_REG && !IsRegularOrOther(folder + e.name)) continue;  // link to a folder
    if (found < 0 && EqualsNoCase(e.name, file_name)) found = static_cast<int>(list.size());
    if (auto sheet = covered.find(e.name); sheet != covered.end()) {
      list.insert(list.end(), sheet->second.begin(), sheet->second.end());
    } else {
      list.push_back(folder + e.name);
    }
  }
  return found < 0 ? 0 : found;
}

std::vector<std::string> ReadPlaylistFile(const std::string& path) {
  if (IsCueSheet(path)) {
    std::vector<std::string> tracks;
    AppendCueSheet(path, tracks);
    return tracks;
  }
  return EqualsNoCase(Extension(path), ".pls") ? ReadPls(path) : ReadM3u(path);
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes) {
  File f = OpenRegularFile(path);
  if (!f) return false;
  bytes = ReadAll(f.get(), limit);
  return true;
}

void AppendOpenedPath(const std::string& path, std::vector<std::string>& list) {
  if (IsPlaylistFile(path)) {
    std::vector<std::string> entries = ReadPlaylistFile(path);
    list.insert(list.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  } else if (IsDirectory(path)) {
    ScanFolder(path, list, 0);
  } else {
    list.push_back(path);
  }
}

bool WriteM3u(const std::string& path, const std::vector<std::string>& entries) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
  for (const std::string& e : entries) {
    text += e;
    text += "\r\n";
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  return std::fclose(f.release()) == 0 && ok;
}

std::vector<std::string> EntriesFromPastedFiles(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (name.empty() || name.size() >= kMaxPastedName) continue;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ScanFolder(name, out, 0);
    } else if (IsCueSheet(name)) {
      AppendCueSheet(name, out);
    } else if (IsSupportedExtension(name)) {
      out.push_back(name);
    }
  }
  return out;
}

std::vector<std::string> EntriesFromPastedText(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos), " \t");
    pos = end + 1;
    if (line.empty()) continue;
    if (line.starts_with("http://") || line.starts_with("https://") || line.starts_with("mms://") ||
        line.starts_with("rtsp://")) {
      out.emplace_back(line);
      continue;
    }
    std::string name(line);
    struct stat st;
    if (stat(name.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ScanFolder(name, out, 0);
    } else if (IsCueSheet(name)) {
      AppendCueSheet(name, out);
    } else if (IsSupportedExtension(name)) {
      out.push_back(std::move(name));
    }
  }
  return out;
}

}  // namespace playback

// Importing favorites from PLS and M3U files and exporting them as M3U.
#include "favorites_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "profile.h"
#include "utf8.h"

namespace radio {

namespace {

constexpr int kPlsEntries = 1000;           // File1 .. File1000 are looked at
constexpr std::size_t kPlsUrlChars = 4095;  // the longest address read from a PLS entry
constexpr std::size_t kPlsTitleChars = 511;
constexpr std::size_t kM3uLineBytes = 4095;  // a longer M3U line is no station
// Only the start of a file is read: a list of 1000 stations is far smaller, and a large file
// chosen by mistake does not fill the memory.
constexpr std::size_t kMaxFileBytes = 64u << 20;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;  // `prefix` is written in lower case
  }
  return true;
}

bool IsStationAddress(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// `line` without leading spaces and tabs and without trailing tabs, spaces, CR and LF.
std::string_view TrimLine(std::string_view line) {
  std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(begin, end + 1 - begin);
}

// The station lines of an M3U file: each line cut at a NUL byte (nothing after it is text), the
// UTF-8 byte-order mark left out.
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    lines.push_back(line.substr(0, line.find('\0')));
  }
  return lines;
}

// The first kMaxFileBytes of the file; false when it cannot be opened or read.
bool ReadHead(const std::string& path, std::string* out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->resize(std::min<std::uintmax_t>(size, kMaxFileBytes));
  in.read(out->data(), static_cast<std::streamsize>(out->size()));
  out->resize(static_cast<std::size_t>(in.gcount()));
  return !in.bad();
}

// An exported line holds no line break: one inside a name would split its pair of lines.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

std::vector<ImportedStation> ParsePlsStations(std::string_view text) {
  profile::Profile pls;
  pls.LoadText(text);
  std::vector<ImportedStation> stations;
  for (int n = 1; n <= kPlsEntries; ++n) {
    const std::string number = std::to_string(n);
    std::string url = pls.GetString("playlist", "File" + number, "", kPlsUrlChars);
    if (!IsStationAddress(url)) continue;
    std::string title = pls.GetString("playlist", "Title" + number, "", kPlsTitleChars);
    url = text::Utf8OrCp1252(url);
    stations.push_back({title.empty() ? url : text::Utf8OrCp1252(title), url});
  }
  return stations;
}

std::vector<ImportedStation> ParseM3uStations(std::string_view text) {
  // A list saved as UTF-16 (Notepad's "Unicode") starts with FF FE or FE FF.
  std::string wide;
  if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
    wide = text::Utf16ToUtf8(text.substr(2), text[0] == '\xFE');
    text = wide;
  }
  std::vector<ImportedStation> stations;
  std::string pending;
  for (std::string_view raw : SplitLines(text)) {
    std::string_view trimmed = TrimLine(raw);
    if (trimmed.empty()) continue;
    if (trimmed.size() > kM3uLineBytes) {
      pending.clear();
      continue;
    }
    const std::string line = text::Utf8OrCp1252(trimmed);
    if (StartsWithNoCase(line, "#extinf:")) {
      std::size_t comma = line.find(',');
      if (comma == std::string::npos) continue;  // the pending name stays
      std::size_t name = line.find_first_not_of(" \t", comma + 1);
      pending = name == std::string::npos ? std::string() : line.substr(name);
    } else if (line[0] == '#') {
      continue;
    } else if (IsStationAddress(line)) {
      stations.push_back({pending.empty() ? line : pending, line});
      pending.clear();
    } else {
      pending.clear();
    }
  }
  return stations;
}

std::vector<ImportedStation> ReadStationsFile(const std::string& path) {
  std::string bytes;
  if (!ReadHead(path, &bytes)) return {};
  std::size_t dot = path.rfind('.');
  std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot);
  if (extension.size() == 4 && StartsWithNoCase(extension, ".pls")) return ParsePlsStations(bytes);
  return ParseM3uStations(bytes);
}

int ImportFavoritesFile(const std::string& path) {
  int added = 0;
  for (const ImportedStation& station : ReadStationsFile(path)) {
    if (AddRadioFavorite(station.name, station.url) >= 0) ++added;
  }
  return added;
}

std::string ExportBytes(const std::vector<RadioFavorite>& list) {
  std::string out = "\xEF\xBB\xBF#EXTM3U\r\n";
  for (const RadioFavorite& f : list) {
    out += "#EXTINF:-1," + OneLine(f.name) + "\r\n";
    out += OneLine(f.url) + "\r\n";
  }
  return out;
}

bool ExportFavoritesFile(const std::string& path, const std::vector<RadioFavorite>& list) {
  return profile::WriteFileAtomically(path, ExportBytes(list));
}

}  // namespace radio

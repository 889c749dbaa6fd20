// The YouTube cache's files, found, swapped, counted and deleted; the Downloads and temporary
// folders; file names from titles; yt-dlp's download arguments.
#include "youtube_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "user_folders.h"
#include "youtube_progress.h"

namespace youtube {

namespace {

// Order matters: FindCachedFile and FindSavedFile return the first that exists, so when
// yt-<id>.m4a and yt-<id>.webm are both present, the .m4a is the one used.
constexpr const char* kAudioExtensions[] = {".m4a", ".mp4", ".aac", ".mp3", ".webm", ".opus"};
// FindRefreshFile looks only for these four extensions, in this order.
constexpr const char* kRefreshExtensions[] = {".m4a", ".mp4", ".aac", ".mp3"};
// SafeFileName counts this in UTF-8 characters, not bytes.
constexpr std::size_t kMaxFileNameChars = 150;

// stat follows symbolic links, so a link to a regular file counts here, unlike in
// ForEachYouTubeFile, which uses lstat.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "yt-*.*": the program's own files in a folder it shares with nothing else of the user's.
bool IsYouTubeFileName(const char* name) {
  // A prefix test plus a '.' anywhere from index 3 on: "yt-abc.m4a" passes, while "yt-abc" and
  // "ytx.m4a" do not.
  const std::string n = name;
  return n.rfind("yt-", 0) == 0 && n.find('.', 3) != std::string::npos;
}

// Calls `each(path, size)` for every regular file yt-*.* in `folder`.
template <typename F>
void ForEachYouTubeFile(const std::string& folder, F&& each) {
  // With no folder (no cache home), nothing is visited, so the size is 0 and the count removed is
  // 0.
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // readdir gives no particular order; the callers only add sizes or delete, so the order never
  // matters.
  while (const dirent* e = ::readdir(dir)) {
    if (!IsYouTubeFileName(e->d_name)) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a symbolic link named yt-*.* is neither counted nor deleted;
    // only regular files reach `each`.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      each(path, static_cast<std::uint64_t>(st.st_size));
    }
  }
  ::closedir(dir);
}

// Empty when there is no cache folder; every caller checks for empty before touching the file
// system.
std::string InCache(const std::string& name) {
  const std::string folder = CacheFolder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

// The extension runs from the last '.' and only when that dot comes after the last '/':
// "/c/yt-x.refresh.m4a" gives ".m4a", "/a.b/yt-x" gives "".
std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                  : path.substr(dot);
}

// yt-dlp tries selectors separated by '/' in turn and takes the first that matches;
// AudioFormatChoice always ends with this chain.
constexpr const char* kOrdinaryFormats = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";

// A path inside one of yt-dlp's templates (-o, --print-to-file): "%" stands for itself.
std::string TemplatePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// The options of every download: the format, one video, progress lines, and the chosen format's
// note and language written to `note_file` once the file is in place (none when it is empty).
std::vector<std::string> CommonArguments(bool prefer_description, const std::string& note_file) {
  std::vector<std::string> args{"-f", AudioFormatChoice(prefer_description), "--no-playlist", "--no-warnings",
                                "--quiet"};
  // The progress options are moved from the temporary vector ProgressArguments returns.
  for (std::string& a : ProgressArguments()) args.push_back(std::move(a));
  if (!note_file.empty()) {
    // --no-simulate keeps the download running alongside the print, and the after_move stage
    // writes "<note>|<language>" only once the final file is in place; TakeFormatNote reads that
    // line later.
    args.insert(args.end(), {"--no-simulate", "--print-to-file", "after_move:%(format_note)s|%(language)s",
                             TemplatePath(note_file)});
  }
  return args;
}

// Creates the file or truncates it to zero length; false on an empty path (no cache folder), a
// failed open or a failed close.
bool WriteEmptyFile(const std::string& path) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

// Takes `args` by value so the caller's temporary moves in and is returned extended.
std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

}  // namespace

std::string CacheFolder() {
  const std::string cache = desktop::XdgBaseFolder(desktop::BaseFolder::Cache);
  if (cache.empty()) return {};
  const std::string folder = cache + "/Sonderlane/YouTubeCache";
  // Made on each call, so a cache folder removed in the meantime comes back.
  desktop::MakeFolders(folder);
  return folder;
}

std::string YouTubeDownloadsFolder() {
  const std::string downloads = desktop::DownloadsFolder();
  if (downloads.empty()) return {};
  const std::string folder = downloads + "/Sonderlane/YouTube";
  // Made with mode 0755 so the user's saved files sit in an ordinary readable folder.
  desktop::MakeFolders(folder, 0755);
  return folder;
}

std::string YouTubeTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // $TMPDIR is used only when it is absolute: TMPDIR=tmp or an empty value gives
  // "/tmp/Sonderlane".
  return std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/Sonderlane";
}

std::string FindCachedFile(const std::string& id) {
  for (const char* ext : kAudioExtensions) {
    const std::string path = InCache("yt-" + id + ext);
    if (!path.empty() && IsFile(path)) return path;
  }
  return {};
}

std::string FindRefreshFile(const std::string& id) {
  for (const char* ext : kRefreshExtensions) {
    const std::string path = InCache("yt-" + id + ".refresh" + ext);
    if (!path.empty() && IsFile(path)) return path;
  }
  return {};
}

// Only the marker's existence counts; its content is never read.
bool HasCurrentMarker(const std::string& id) {
  const std::string path = InCache("yt-" + id + ".v2");
  return !path.empty() && IsFile(path);
}

bool WriteCurrentMarker(const std::string& id) { return WriteEmptyFile(InCache("yt-" + id + ".v2")); }

bool HasDescriptionMarker(const std::string& id) {
  const std::string path = InCache("yt-" + id + ".ad");
  return !path.empty() && IsFile(path);
}

void SetDescriptionMarker(const std::string& id, bool described) {
  const std::string path = InCache("yt-" + id + ".ad");
  if (path.empty()) return;
  if (described) {
    WriteEmptyFile(path);
  } else {
    // Removing a marker that is not there fails quietly; the result is ignored.
    std::remove(path.c_str());
  }
}

void ApplyCacheRefresh(const std::string& id) {
  const std::string refresh = FindRefreshFile(id);
  if (refresh.empty()) return;
  // Example: with yt-x.refresh.mp4 waiting and yt-x.m4a cached, the target is yt-x.mp4 and
  // yt-x.m4a is deleted; a leftover .m4a would otherwise win over the fresh .mp4 in
  // FindCachedFile.
  const std::string target = InCache("yt-" + id + ExtensionOf(refresh));
  const std::string cached = FindCachedFile(id);
  if (!cached.empty() && cached != target) std::remove(cached.c_str());
  std::remove(target.c_str());
  const std::string note = RefreshFormatNoteFile(id);
  const bool has_note = !note.empty() && IsFile(note);
  // The note is read and deleted before the rename, so it is used up even when the rename fails;
  // without a note, the old description marker stays as it was.
  const bool described = has_note && TakeFormatNote(note);
  if (std::rename(refresh.c_str(), target.c_str()) == 0) {
    // The current-options marker is written only after the rename succeeded.
    WriteCurrentMarker(id);
    if (has_note) SetDescriptionMarker(id, described);
  }
}

std::uint64_t YouTubeCacheSize() {
  std::uint64_t total = 0;
  // Every yt-*.* file counts, markers and format notes included, not only the audio.
  ForEachYouTubeFile(CacheFolder(), [&total](const std::string&, std::uint64_t size) { total += size; });
  return total;
}

int ClearYouTubeCache() {
  int removed = 0;
  ForEachYouTubeFile(CacheFolder(), [&removed](const std::string& path, std::uint64_t) {
    // Only successful removals are counted.
    if (std::remove(path.c_str()) == 0) ++removed;
  });
  return removed;
}

void CleanYouTubeTemp() {
  const std::string folder = YouTubeTempFolder();
  ForEachYouTubeFile(folder, [](const std::string& path, std::uint64_t) { std::remove(path.c_str()); });
  ::rmdir(folder.c_str());  // only when empty
}

std::string SafeFileName(std::string_view title) {
  std::string out;
  for (const char c : title) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes below 32 are dropped; bytes of 128 and above are kept, so UTF-8 passes through
    // unchanged.
    if (u < 32) continue;
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  const std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return "video";
  // Trims only spaces and tabs: " a/b: c " becomes "a b  c".
  out = out.substr(first, out.find_last_not_of(" \t") - first + 1);
  // At most 150 characters, never cutting one in two.
  std::size_t chars = 0, end = 0;
  // Each pass takes one lead byte plus its continuation bytes (10xxxxxx) and counts one character;
  // "é" (C3 A9) advances `end` by 2 and `chars` by 1.
  while (end < out.size() && chars < kMaxFileNameChars) {
    ++end;
    while (end < out.size() && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  out.resize(end);
  // Trimmed again because the cut can leave a space at the end.
  const std::size_t last = out.find_last_not_of(" \t");
  out.resize(last == std::string::npos ? 0 : last + 1);
  return out.empty() ? "video" : out;
}

std::string WatchAddress(const std::string& watch_host, const std::string& id) {
  // Plain concatenation: `id` is put in without any encoding.
  return watch_host + "/watch?v=" + id;
}

std::string AudioFormatChoice(bool prefer_description) {
  if (!prefer_description) return kOrdinaryFormats;
  // The four described selectors come first, and the ordinary chain is appended, so a video with
  // no described track still gets the ordinary m4a choice.
  return std::string("bestaudio[ext=m4a][format_note*=descriptive]/bestaudio[ext=m4a][language$=-desc]/"
                     "bestaudio[format_note*=descriptive]/bestaudio[language$=-desc]/") +
         kOrdinaryFormats;
}

std::vector<std::string> CacheDownloadArguments(const std::string& id, const std::string& watch_host,
                                                bool prefer_description) {
  // yt-dlp fills ".%(ext)s", so the file lands as yt-<id>.m4a and so on, the names FindCachedFile
  // looks for.
  return With(CommonArguments(prefer_description, CacheFormatNoteFile(id)),
              {"--embed-chapters", "-o", TemplatePath(CacheFolder() + "/yt-" + id) + ".%(ext)s", WatchAddress(watch_host, id)});
}

std::vector<std::string> RefreshDownloadArguments(const std::string& id, const std::string& watch_host,
                                                  bool prefer_description) {
  // --no-overwrites leaves a waiting yt-<id>.refresh.<ext> in place; ApplyCacheRefresh swaps it in
  // later.
  return With(CommonArguments(prefer_description, RefreshFormatNoteFile(id)),
              {"--embed-chapters", "--no-overwrites", "-o",
               TemplatePath(CacheFolder() + "/yt-" + id) + ".refresh.%(ext)s", WatchAddress(watch_host, id)});
}

std::vector<std::string> SaveDownloadArguments(const std::string& id, const std::string& base,
                                               const std::string& watch_host, bool prefer_description) {
  return With(CommonArguments(prefer_description, SaveFormatNoteFile(id)),
              {"--no-overwrites", "--embed-chapters", "-o", TemplatePath(base) + ".%(ext)s", WatchAddress(watch_host, id)});
}

// Each of the three downloads has its own note file, so their lines never mix.
std::string CacheFormatNoteFile(const std::string& id) { return InCache("yt-" + id + ".format"); }
std::string RefreshFormatNoteFile(const std::string& id) { return InCache("yt-" + id + ".refresh.format"); }
std::string SaveFormatNoteFile(const std::string& id) { return InCache("yt-" + id + ".save.format"); }

bool IsDescribedFormat(std::string_view note_line) {
  std::string line(note_line);
  // Lowercased first, so "Descriptive" matches, and the split is made at the last '|':
  // "Descriptive audio|en" is true by its note, "default|en-desc\r" by its language once the
  // trailing white space is stripped.
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t bar = line.rfind('|');
  // Without a '|', the whole line is the note and the language is empty.
  const std::string note = bar == std::string::npos ? line : line.substr(0, bar);
  std::string language = bar == std::string::npos ? std::string() : line.substr(bar + 1);
  while (!language.empty() && std::isspace(static_cast<unsigned char>(language.back()))) language.pop_back();
  const bool desc_language = language.size() >= 5 && language.compare(language.size() - 5, 5, "-desc") == 0;
  return note.find("descriptive") != std::string::npos || desc_language;
}

bool TakeFormatNote(const std::string& path) {
  if (path.empty()) return false;
  std::string last;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // Empty lines are skipped so a trailing newline does not hide the last real line; a missing
      // file leaves `last` empty, which is false.
      if (!line.empty()) last = line;
    }
  }
  // The stream was closed at the end of the block above, and the file is removed whether or not it
  // could be read.
  std::remove(path.c_str());
  return IsDescribedFormat(last);
}

std::string FindSavedFile(const std::string& base) {
  for (const char* ext : kAudioExtensions) {
    // Example: a base ".../Song" is checked as ".../Song.m4a", then ".../Song.mp4", and so on.
    if (IsFile(base + ext)) return base + ext;
  }
  return {};
}

}  // namespace youtube

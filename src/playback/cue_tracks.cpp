// CUE sheet tracks as entries: reading sheets from disk (regular files only, bounded), finding
// their audio files, and a cache keyed by the sheet's path, checked against its size and time.
#include "cue_tracks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "ascii.h"
#include "cue_sheet.h"
#include "playlist_files.h"
#include "tr.h"

namespace playback {

namespace {

// A sheet is a few KiB; a long audiobook's a few hundred. Anything past this is not read.
constexpr std::size_t kMaxSheetBytes = 1u << 20;
// When full, the whole cache is dropped instead of evicting single entries.
constexpr std::size_t kMaxCachedSheets = 64;
constexpr int kMaxTrackNumber = 999;

using text::EqualsNoCase;

// Keeps the trailing slash so folder + name joins directly; a bare name gives an empty folder,
// which FindWithStem reads as ".".
std::string FolderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash + 1));
}

std::string_view NameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot: "a.b.flac" gives "a.b", and a name without a dot is its own stem.
std::string_view StemOf(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool StatRegular(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return StatRegular(path, &st);
}

// Compares device and inode, so two different paths to one file count as the same.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return StatRegular(a, &x) && StatRegular(b, &y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The file of `folder` named `stem` with a supported extension (the name compared without
// regard to case); of several, the first by name. Empty when there is none.
std::string FindWithStem(const std::string& folder, std::string_view stem) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!EqualsNoCase(StemOf(name), stem) || !IsSupportedExtension(name)) continue;
    // readdir order is arbitrary; keeping the byte-wise smallest name makes the choice repeatable,
    // and the check comes before the stat so names that would not win are never stat'ed.
    if (!found.empty() && name >= std::string_view(found)) continue;
    if (IsRegular(folder + std::string(name))) found = name;
  }
  closedir(dir);
  return found.empty() ? found : folder + found;
}

// The audio file a FILE line names, as CueTrackInfo describes.
std::string FindAudio(const std::string& sheet_path, std::string name, bool single_file) {
  const std::string folder = FolderOf(sheet_path);
  // "C:\rips\a.wav" becomes "C:/rips/a.wav", and the drive test below then reduces it to "a.wav",
  // looked for beside the sheet.
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool windows_drive = name.size() >= 2 && name[1] == ':';
  if (windows_drive) name = std::string(NameOf(name));
  if (!name.empty()) {
    // An absolute name is used as is; any other is taken relative to the sheet's folder.
    const std::string path = name.front() == '/' ? name : folder + name;
    if (IsRegular(path)) return path;
    std::string other = FindWithStem(FolderOf(path), StemOf(NameOf(path)));
    if (!other.empty()) return other;
  }
  // Reached also for an empty FILE name; a sheet with several files gets no fallback, because the
  // sheet's own name cannot tell which file is meant.
  return single_file ? FindWithStem(folder, StemOf(NameOf(sheet_path))) : std::string{};
}

struct LoadedSheet {
  tags::CueSheet sheet;
  // Parallel to sheet.files, so a track's file index selects its audio path.
  std::vector<std::string> audio;  // per FILE line: the file found, or empty
};

// The size and modification time from stat: a hit needs both equal, so an edited sheet is read
// again.
struct CachedSheet {
  off_t size = 0;
  struct timespec modified {};
  std::shared_ptr<const LoadedSheet> loaded;
};

std::mutex g_mutex;
std::map<std::string, CachedSheet> g_cache;  // guarded by g_mutex

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::shared_ptr<const LoadedSheet> Load(const std::string& path) {
  struct stat st;
  // The stat comes first, so a sheet that is gone or no longer a regular file is never served from
  // the cache.
  if (!StatRegular(path, &st)) return nullptr;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.size == st.st_size &&
        SameTime(it->second.modified, st.st_mtim)) {
      return it->second.loaded;
    }
  }
  // Reading and parsing run without the lock, so two threads may load the same sheet; the later
  // insert replaces the earlier.
  std::string bytes;
  if (!ReadRegularFile(path, kMaxSheetBytes, bytes)) return nullptr;
  auto loaded = std::make_shared<LoadedSheet>();
  loaded->sheet = tags::ParseCueSheet(bytes);
  const bool single = loaded->sheet.files.size() == 1;
  bool all_found = true;
  for (const std::string& name : loaded->sheet.files) {
    loaded->audio.push_back(FindAudio(path, name, single));
    all_found = all_found && !loaded->audio.back().empty();
  }
  // A sheet whose audio is missing is read again next time: the file may be copied in meanwhile.
  if (all_found) {
    std::lock_guard lock(g_mutex);
    if (g_cache.size() >= kMaxCachedSheets) g_cache.clear();
    // Entries are shared pointers to const data, so callers still holding a sheet keep it valid
    // after a clear or replacement.
    g_cache[path] = {st.st_size, st.st_mtim, loaded};
  }
  return loaded;
}

std::string TrackTitleOr(const tags::CueTrack& track) {
  return track.title.empty() ? TrFormat("Track {0}", track.number) : track.title;
}

}  // namespace

bool IsCueSheet(std::string_view path) {
  const std::string_view name = NameOf(path);
  // The size test keeps a file named just ".cue" from counting as a sheet.
  return name.size() > 4 && text::EndsWithNoCase(name, ".cue");
}

std::string CueEntry(const std::string& sheet, int number) {
  return sheet + "#" + std::to_string(number);
}

std::optional<CueEntryName> ParseCueEntry(std::string_view entry) {
  // The last '#' is used, so a sheet path may itself contain '#'.
  const auto hash = entry.rfind('#');
  if (hash == std::string_view::npos || !IsCueSheet(entry.substr(0, hash))) return std::nullopt;
  const std::string_view digits = entry.substr(hash + 1);
  // One to three digits: "a.cue#007" gives track 7, while "#0" and "#1000" are refused.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kMaxTrackNumber) return std::nullopt;
  return CueEntryName{std::string(entry.substr(0, hash)), number};
}

std::optional<CueTrackInfo> LookUpCueTrack(std::string_view entry) {
  const std::optional<CueEntryName> name = ParseCueEntry(entry);
  if (!name) return std::nullopt;
  const std::shared_ptr<const LoadedSheet> loaded = Load(name->sheet);
  if (!loaded) return std::nullopt;
  const tags::CueSheet& sheet = loaded->sheet;
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const tags::CueTrack& t = sheet.tracks[i];
    // The first track with the number wins, matching CueSheetEntries, which lists a repeated
    // number once.
    if (t.number != name->number) continue;
    CueTrackInfo info;
    info.audio_path = loaded->audio[t.file];
    info.file_name = sheet.files[t.file];
    info.start = tags::CueFramesToSeconds(t.start);
    const std::int64_t end = sheet.EndOf(i);
    // A negative EndOf means the track runs to the end of the file, given as -1.
    info.end = end < 0 ? -1 : tags::CueFramesToSeconds(end);
    info.number = t.number;
    info.title = t.title;
    info.performer = t.performer.empty() ? sheet.performer : t.performer;
    info.album = sheet.title;
    return info;
  }
  return std::nullopt;
}

std::vector<std::string> CueSheetEntries(const std::string& sheet) {
  std::vector<std::string> entries;
  const std::shared_ptr<const LoadedSheet> loaded = Load(sheet);
  if (!loaded) return entries;
  std::vector<int> seen;
  for (const tags::CueTrack& t : loaded->sheet.tracks) {
    // A number given twice names its first track only.
    if (std::find(seen.begin(), seen.end(), t.number) != seen.end()) continue;
    seen.push_back(t.number);
    entries.push_back(CueEntry(sheet, t.number));
  }
  return entries;
}

std::string CueSheetSingleFile(const std::string& sheet) {
  const std::shared_ptr<const LoadedSheet> loaded = Load(sheet);
  // Needs one FILE line and at least one track; the path returned is empty when that file was not
  // found.
  if (!loaded || loaded->audio.size() != 1 || loaded->sheet.tracks.empty()) return {};
  return loaded->audio[0];
}

std::vector<tags::Chapter> SidecarCueChapters(const std::string& audio_path) {
  const std::string stem = FolderOf(audio_path) + std::string(StemOf(NameOf(audio_path)));
  // For "/m/book.m4b" it tries "/m/book.cue", "/m/book.CUE" and "/m/book.m4b.cue", in that order;
  // both spellings are listed because the file-system lookup is exact.
  for (const std::string& sheet : {stem + ".cue", stem + ".CUE", audio_path + ".cue"}) {
    if (!IsRegular(sheet)) continue;
    const std::shared_ptr<const LoadedSheet> loaded = Load(sheet);
    // A sheet is used only when it names one audio file and that file is this one, compared by
    // identity and not by path text.
    if (!loaded || loaded->audio.size() != 1 || !SameFile(loaded->audio[0], audio_path)) continue;
    std::vector<tags::Chapter> chapters;
    for (const tags::CueTrack& t : loaded->sheet.tracks) {
      chapters.push_back({tags::CueFramesToSeconds(t.start), TrackTitleOr(t)});
    }
    return chapters;
  }
  return {};
}

std::optional<std::string> CueTrackDisplayName(std::string_view entry) {
  // The entry is parsed on its own so the fallback name ("Album.cue, Track 3") can be built even
  // when the sheet cannot be read.
  const std::optional<CueEntryName> name = ParseCueEntry(entry);
  if (!name) return std::nullopt;
  const std::optional<CueTrackInfo> track = LookUpCueTrack(entry);
  if (!track || track->title.empty()) {
    return std::string(NameOf(name->sheet)) + ", " + TrFormat("Track {0}", name->number);
  }
  return track->performer.empty() ? track->title : track->performer + " - " + track->title;
}

}  // namespace playback

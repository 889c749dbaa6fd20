// The playlist commands after the user has chosen, and the Playlist Manager's edits.
#include "playlist_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ascii.h"
#include "cue_tracks.h"
#include "playback_settings.h"
#include "playlist.h"
#include "playlist_files.h"
#include "speech.h"
#include "tr.h"

namespace playback {

namespace {

using text::StartsWithNoCase;

// `what` is a whole sentence with the count as {0}.
void SpeakCount(size_t count, const char* what) {
  // Passing the whole sentence, rather than a fragment joined to a number, lets TrFormat fill {0}
  // wherever the translated sentence puts it.
  Speak(TrFormat(what, count));
}

// Sorting, then unique, drops repeated indices: {3,1,3} becomes {1,3}. Both callers rely on this
// ascending order to walk the indices from one end and to read the block's first and last line.
std::vector<int> SortedUnique(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

// A single chosen file is the only case read as a playlist or widened to its folder. With several
// files each goes through AppendOpenedPath, and start stays 0, so the first entry plays.
void OpenChosenFiles(const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::vector<std::string> list;
  int start = 0;
  if (files.size() > 1) {
    for (const std::string& file : files) AppendOpenedPath(file, list);
  } else if (IsPlaylistFile(files[0])) {
    list = ReadPlaylistFile(files[0]);
  } else if (Settings().LoadFolder) {
    // LoadFolderOf returns the chosen file's index within its folder's list, so choosing an
    // album's third track gives start 2 and playback begins there, not at the folder's first file.
    start = LoadFolderOf(files[0], list);
  } else {
    list.push_back(files[0]);
  }
  // `any` must be read before the move empties `list`. The playlist is replaced even when the list
  // is empty, so an unreadable playlist file leaves an empty playlist and nothing plays.
  bool any = !list.empty();
  ReplacePlaylist(std::move(list));
  if (any) PlayItem(start, true);
}

void AddChosenFolder(const std::string& folder) {
  std::vector<std::string> list;
  // Depth 0 lets the scan descend into subfolders up to its depth limit.
  ScanFolder(folder, list, 0);
  if (list.empty()) {
    Speak(Tr("No audio files found"));
    return;
  }
  // Byte order of UTF-8 is code-point order: names sort the same whatever their script.
  std::sort(list.begin(), list.end());
  // The count is taken before the list moves into the playlist, and it is spoken after the first
  // entry has been asked to start.
  size_t count = list.size();
  ReplacePlaylist(std::move(list));
  PlayItem(0, true);
  SpeakCount(count, "{0} files loaded");
}

void OpenChosenUrl(const std::string& text) {
  if (text.empty()) return;
  // No scheme is checked here. LooksLikeStreamUrl only decides what prefills the box, so any other
  // non-empty text is still handed to PlayItem.
  ReplacePlaylist({text});
  PlayItem(0, true);
}

bool LooksLikeStreamUrl(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

bool SavePlaylistFile(const std::string& path) {
  // Nothing is spoken on failure, because the caller shows the error.
  if (!WriteM3u(path, ThePlaylist().entries)) return false;
  Speak(Tr("Playlist saved"));
  return true;
}

std::string PlaylistDisplayName(const std::string& entry) {
  if (std::optional<std::string> track = CueTrackDisplayName(entry)) return *track;
  size_t cut = entry.find_last_of("/\\");
  if (cut == std::string::npos || cut + 1 == entry.size()) return entry;
  return entry.substr(cut + 1);
}

std::vector<std::string> PlaylistLines() {
  const Playlist& pl = ThePlaylist();
  std::vector<std::string> lines;
  lines.reserve(pl.entries.size());
  for (size_t i = 0; i < pl.entries.size(); ++i) {
    // The numbers shown start at 1, but each line's index stays equal to its entry's index, which
    // the dialog's selections depend on.
    lines.push_back(std::to_string(i + 1) + ". " + PlaylistDisplayName(pl.entries[i]));
  }
  return lines;
}

int RemovePlaylistEntries(std::vector<int> selected) {
  Playlist& pl = ThePlaylist();
  // Out-of-range indices are dropped before anything is erased, so a stale selection cannot erase
  // past the end.
  selected = SortedUnique(std::move(selected));
  std::erase_if(selected, [&](int i) { return i < 0 || i >= static_cast<int>(pl.entries.size()); });
  if (selected.empty()) return -1;
  // Erasing from the highest index down keeps the lower indices still valid. For example, {1,3} in
  // five entries erases 3, then 1. The current index drops by one for each removed entry before
  // it.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    int index = *it;
    pl.entries.erase(pl.entries.begin() + index);
    if (index < pl.current) {
      --pl.current;
    } else if (index == pl.current) {
      pl.current = -1;
    }
  }
  SpeakCount(selected.size(), "{0} removed");
  int size = static_cast<int>(pl.entries.size());
  // front() is the lowest removed index. Removing {3,4} from five entries leaves three, so min(3,
  // 2) selects index 2.
  return size == 0 ? -1 : std::min(selected.front(), size - 1);
}

int InsertPlaylistEntries(int caret, const std::vector<std::string>& entries) {
  if (entries.empty()) return -1;
  Playlist& pl = ThePlaylist();
  int size = static_cast<int>(pl.entries.size());
  int at = (caret >= 0 && caret < size) ? caret + 1 : size;
  pl.entries.insert(pl.entries.begin() + at, entries.begin(), entries.end());
  if (pl.current >= at) pl.current += static_cast<int>(entries.size());
  SpeakCount(entries.size(), "{0} files pasted");
  return at;
}

std::vector<int> MovePlaylistEntries(std::vector<int> selected, int direction) {
  Playlist& pl = ThePlaylist();
  int size = static_cast<int>(pl.entries.size());
  selected = SortedUnique(std::move(selected));
  std::erase_if(selected, [&](int i) { return i < 0 || i >= size; });
  if (selected.empty() || (direction != -1 && direction != 1)) return {};
  // A block already touching the end it moves toward stays where it is, so no line ever leaves the
  // list.
  if (direction < 0 ? selected.front() == 0 : selected.back() == size - 1) return {};
  // Moving up goes through the lines top first, moving down bottom first, so a block of
  // neighbouring lines moves as one.
  if (direction > 0) std::reverse(selected.begin(), selected.end());
  // Each index swaps with its neighbour, and the current index follows whichever of the two held
  // its entry. Moving {2,3} down swaps 3 with 4 first, then 2 with 3, giving {4,3}.
  for (int& index : selected) {
    int other = index + direction;
    std::swap(pl.entries[index], pl.entries[other]);
    if (pl.current == index) {
      pl.current = other;
    } else if (pl.current == other) {
      pl.current = index;
    }
    index = other;
  }
  // Moving down reversed the order, so sorting gives the caller ascending indices again.
  std::sort(selected.begin(), selected.end());
  return selected;
}

}  // namespace playback

// Bookmarks and the song history: adding, filtering, removing and jumping to bookmarks, and the
// lines of the song history.
#include "bookmarks.h"

#include <algorithm>
#include <ctime>

#include "playlist.h"
#include "speech.h"
#include "tr.h"
#include "transport.h"

namespace bookmarks {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void AddBookmarkCommand() {
  const playback::Playlist& pl = playback::ThePlaylist();
  if (!pl.HasCurrent()) return;
  if (AddBookmark(pl.entries[pl.current], playback::GetPosition()) < 0) {
    Speak(Tr("Could not add the bookmark."));
    return;
  }
  Speak(Tr("Bookmark added"));
}

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

BookmarkList LoadBookmarkList() {
  BookmarkList list;
  const playback::Playlist& pl = playback::ThePlaylist();
  if (pl.HasCurrent()) list.current_path = pl.entries[pl.current];
  list.all = ListBookmarks();
  return list;
}

void FilterBookmarks(BookmarkList& list, bool all_bookmarks) {
  list.shown.clear();
  for (const BookmarkRecord& bookmark : list.all) {
    // With no current file the filter matches nothing, not the bookmarks of an empty path.
    if (all_bookmarks ||
        (!list.current_path.empty() && SamePathIgnoringCase(bookmark.path, list.current_path))) {
      list.shown.push_back(bookmark);
    }
  }
}

int RemoveShownBookmark(BookmarkList& list, int line) {
  if (line < 0 || line >= static_cast<int>(list.shown.size())) return -1;
  const int id = list.shown[line].id;
  DeleteBookmark(id);  // the line leaves the lists whatever the database says
  list.shown.erase(list.shown.begin() + line);
  std::erase_if(list.all, [id](const BookmarkRecord& b) { return b.id == id; });
  Speak(Tr("Bookmark removed"));
  const int count = static_cast<int>(list.shown.size());
  return count == 0 ? -1 : std::min(line, count - 1);
}

void JumpToBookmark(const BookmarkRecord& bookmark) {
  playback::Playlist& pl = playback::ThePlaylist();
  auto match = std::find_if(pl.entries.begin(), pl.entries.end(), [&](const std::string& entry) {
    return SamePathIgnoringCase(entry, bookmark.path);
  });
  // A network entry connects on a worker: the seek waits for it to be open.
  const double position = bookmark.position;
  auto seek = [position] { playback::SeekAbsolute(position); };
  if (match == pl.entries.end()) {
    playback::ReplacePlaylist({bookmark.path});
    playback::PlayItemThen(0, true, seek);
  } else {
    const int index = static_cast<int>(match - pl.entries.begin());
    if (index != pl.current) {
      playback::PlayItemThen(index, true, seek);
    } else {
      seek();
    }
  }
}

std::string SongHistoryLine(const SongHistoryEntry& entry) {
  char when[32] = "";
  std::time_t t = static_cast<std::time_t>(entry.timestamp);
  std::tm local{};
  if (::localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return entry.title + '\t' + when;
}

}  // namespace bookmarks

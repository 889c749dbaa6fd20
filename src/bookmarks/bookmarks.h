// Bookmarks and the song history: adding a bookmark at the current position (key M), the list
// the Bookmarks dialog shows and what its keys do, and the lines of the Song History dialog.
// Plain functions over the playlist, the player and the library database; no wx. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "bookmark_table.h"
#include "song_history_table.h"

namespace bookmarks {

// Command 800 (M): bookmarks the current playlist item at the current position and says
// "Bookmark added", or "Could not add the bookmark." when the database does not take it. With no
// current item nothing happens (the command registry refuses it first while nothing is loaded).
void AddBookmarkCommand();

// True when `a` and `b` are the same path without regard to the case of ASCII letters.
bool SamePathIgnoringCase(const std::string& a, const std::string& b);

// What the Bookmarks dialog shows, in list-box order.
struct BookmarkList {
  std::string current_path;           // of the current playlist entry; empty when none
  std::vector<BookmarkRecord> all;    // every bookmark as read at opening, newest first
  std::vector<BookmarkRecord> shown;  // the lines of the list box
};

// The current entry's path and every bookmark, freshly read; nothing is shown yet.
BookmarkList LoadBookmarkList();

// Fills `list.shown`: every bookmark with `all_bookmarks`, else those whose path equals the
// current path without regard to case (none when there is no current path).
void FilterBookmarks(BookmarkList& list, bool all_bookmarks);

// Deletes the bookmark on line `line` of the shown list from the database and, whatever the
// database answers, from both lists; says "Bookmark removed". Returns the line to select now:
// the same line, the new last line when the last one went, -1 when the list is empty (or `line`
// is not a line, when nothing happens).
int RemoveShownBookmark(BookmarkList& list, int line);

// Plays the bookmarked item at its position: the first playlist entry with the bookmark's path
// (without regard to case) is started unless it already is the current item; when no entry has
// it, the path becomes the whole playlist and is started. Then seeks to the position.
void JumpToBookmark(const BookmarkRecord& bookmark);

// A line of the Song History list: the title, a tab, and the time in local time as
// "%Y-%m-%d %H:%M:%S".
std::string SongHistoryLine(const SongHistoryEntry& entry);

}  // namespace bookmarks

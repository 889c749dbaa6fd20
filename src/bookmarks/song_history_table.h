// The song history's table group in the library database: the 100 newest titles internet
// streams announced. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_db.h"

namespace bookmarks {

struct SongHistoryEntry {
  int id = 0;
  std::string title;
  int64_t timestamp = 0;  // Unix seconds
};

// The song_history table, for the list the application opens the database with.
librarydb::TableGroup SongHistoryTableGroup();

// Stores `title` and drops all but the 100 newest. Ignores an empty title and a title equal to
// the newest one.
void AddSongHistory(const std::string& title);
std::vector<SongHistoryEntry> ListSongHistory();  // at most 100, newest first; empty on failure
void ClearSongHistory();

}  // namespace bookmarks

// The bookmarks' table group in the library database: a path or URL with a position in seconds,
// listed newest first with the line the Bookmarks dialog shows. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_db.h"

namespace bookmarks {

struct BookmarkRecord {
  int id = 0;
  std::string path;
  double position = 0;  // seconds
  std::string display;  // "name @ m:ss" or "name @ h:mm:ss", see BookmarkDisplayLine
  int64_t created = 0;  // Unix seconds
};

// The bookmarks table, for the list the application opens the database with.
librarydb::TableGroup BookmarkTableGroup();

int AddBookmark(const std::string& path, double seconds);  // new id or -1
// True when the statement completed, also when no row has the id.
bool DeleteBookmark(int id);
std::vector<BookmarkRecord> ListBookmarks();  // newest first, with display lines; empty on failure

// The list line of a bookmark: the name (after the last '/' or '\'; a URL whole), " @ ", and
// the whole seconds as "m:ss", or "h:mm:ss" from one hour on.
std::string BookmarkDisplayLine(const std::string& path, double seconds);

}  // namespace bookmarks

// The bookmarks' table group: the bookmarks table, its statements, and the list line of a
// bookmark.
#include "bookmark_table.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "library_db_statement.h"

namespace bookmarks {

namespace {

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreateBookmarks =
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT "
    "NULL,  position REAL NOT NULL,  created INTEGER NOT NULL);";

constexpr const char* kAddBookmark =
    "INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);";
constexpr const char* kDeleteBookmark = "DELETE FROM bookmarks WHERE id = ?;";
constexpr const char* kListBookmarks =
    "SELECT id, path, position, created FROM bookmarks ORDER BY created DESC;";

bool IsUrlText(const std::string& text) {
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    const std::size_t n = std::char_traits<char>::length(scheme);
    if (text.size() >= n && ::strncasecmp(text.c_str(), scheme, n) == 0) return true;
  }
  return false;
}

}  // namespace

librarydb::TableGroup BookmarkTableGroup() { return {"bookmarks", {kCreateBookmarks}, {}}; }

int AddBookmark(const std::string& path, double seconds) {
  librarydb::Statement st(Library(), kAddBookmark);
  if (!st.ok() || !st.Bind(1, path).Bind(2, seconds).Bind(3, Library().Now()).Run()) return -1;
  return static_cast<int>(Library().LastInsertId());
}

bool DeleteBookmark(int id) {
  librarydb::Statement st(Library(), kDeleteBookmark);
  return st.ok() && st.Bind(1, id).Run();
}

std::vector<BookmarkRecord> ListBookmarks() {
  librarydb::Statement st(Library(), kListBookmarks);
  if (!st.ok()) return {};
  return librarydb::ReadAll<BookmarkRecord>(st, [](const librarydb::Statement& s) {
    BookmarkRecord b;
    b.id = s.Int(0);
    b.path = s.Text(1);
    b.position = s.Double(2);
    b.created = s.Int64(3);
    b.display = BookmarkDisplayLine(b.path, b.position);
    return b;
  });
}

std::string BookmarkDisplayLine(const std::string& path, double seconds) {
  // Whole seconds, truncated toward zero; nonsense (negative, NaN, absurdly large) shows as 0.
  long long whole = 0;
  if (seconds >= 1 && seconds < 1e12) whole = static_cast<long long>(std::trunc(seconds));
  const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  char time[48];
  if (h >= 1)
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(time, sizeof time, "%lld:%02lld", m, s);

  // A URL shows whole; a path shows its file name (a Windows path from a playlist too).
  std::string name = path;
  if (!IsUrlText(path)) {
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos) name = path.substr(sep + 1);
  }
  return name + " @ " + time;
}

}  // namespace bookmarks

// The song history's table group: the song_history table and its statements.
#include "song_history_table.h"

#include "library_db_statement.h"

namespace bookmarks {

namespace {

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreateSongHistory =
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT "
    "NULL, timestamp INTEGER NOT NULL);";

constexpr const char* kNewestSong = "SELECT title FROM song_history ORDER BY id DESC LIMIT 1;";
constexpr const char* kAddSong = "INSERT INTO song_history (title, timestamp) VALUES (?, ?);";
constexpr const char* kTrimSongs =
    "DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC "
    "LIMIT 100);";
constexpr const char* kListSongs =
    "SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;";
constexpr const char* kClearSongs = "DELETE FROM song_history;";

}  // namespace

librarydb::TableGroup SongHistoryTableGroup() { return {"song history", {kCreateSongHistory}, {}}; }

void AddSongHistory(const std::string& title) {
  if (!Library().IsOpen() || title.empty()) return;
  {
    // The same title is never stored twice in a row. A newest title that cannot be read does
    // not stop the insert.
    librarydb::Statement newest(Library(), kNewestSong);
    if (newest.ok() && newest.Step() == librarydb::StepResult::Row && newest.Text(0) == title)
      return;
  }
  {
    librarydb::Statement add(Library(), kAddSong);
    if (add.ok()) add.Bind(1, title).Bind(2, Library().Now()).Run();
  }
  librarydb::Statement trim(Library(), kTrimSongs);
  if (trim.ok()) trim.Run();
}

std::vector<SongHistoryEntry> ListSongHistory() {
  librarydb::Statement st(Library(), kListSongs);
  if (!st.ok()) return {};
  return librarydb::ReadAll<SongHistoryEntry>(st, [](const librarydb::Statement& s) {
    return SongHistoryEntry{s.Int(0), s.Text(1), s.Int64(2)};
  });
}

void ClearSongHistory() {
  librarydb::Statement st(Library(), kClearSongs);
  if (st.ok()) st.Run();
}

}  // namespace bookmarks

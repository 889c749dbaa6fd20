// The position memory's table group: the file_positions table and its two statements.
#include "position_table.h"

#include "library_db_statement.h"

namespace playback {

namespace {

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreateFilePositions =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  "
    "last_updated INTEGER);";

constexpr const char* kSavePosition =
    "INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);";
constexpr const char* kLoadPosition = "SELECT position FROM file_positions WHERE path = ?;";

}  // namespace

librarydb::TableGroup PositionTableGroup() { return {"positions", {kCreateFilePositions}, {}}; }

bool SavePosition(const std::string& path, double seconds) {
  librarydb::Statement st(Library(), kSavePosition);
  if (!st.ok()) return false;
  return st.Bind(1, path).Bind(2, seconds).Bind(3, Library().Now()).Run();
}

double LoadPosition(const std::string& path) {
  librarydb::Statement st(Library(), kLoadPosition);
  if (!st.ok()) return 0;
  st.Bind(1, path);
  return st.Step() == librarydb::StepResult::Row ? st.Double(0) : 0;
}

}  // namespace playback

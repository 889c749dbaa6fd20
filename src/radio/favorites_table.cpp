// The radio favorites' table group: the radio_favorites table, its statements and the user's
// order.
#include "favorites_table.h"

#include "library_db_statement.h"

namespace radio {

namespace {

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreateRadioFavorites =
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name "
    "TEXT NOT NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);";
// Listed separately from the CREATE statement as the column that older tables lack. SQLite gives
// existing rows the DEFAULT 0, so they count as never ordered.
constexpr const char* kAddSortOrder =
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;";

// If any row has sort_order above 0, the new row gets MAX + 1 (orders 1, 2, 3 give 4). If every
// row is 0, or the table is empty (MAX is NULL, so the CASE falls to ELSE), it gets 0 and sorts
// among the others by name.
constexpr const char* kAddFavorite =
    "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE "
    "WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));";
constexpr const char* kUpdateFavorite =
    "UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;";
constexpr const char* kDeleteFavorite = "DELETE FROM radio_favorites WHERE id = ?;";
// Rows that tie on sort_order, such as all the 0 rows, fall back to the name. NOCASE folds ASCII
// letters only.
constexpr const char* kListFavorites =
    "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name "
    "COLLATE NOCASE ASC;";
constexpr const char* kOrderFavorite = "UPDATE radio_favorites SET sort_order = ? WHERE id = ?;";
constexpr const char* kResetFavoriteOrder = "UPDATE radio_favorites SET sort_order = 0;";

}  // namespace

librarydb::TableGroup FavoritesTableGroup() {
  return {"radio favorites", {kCreateRadioFavorites}, {kAddSortOrder}};
}

int AddRadioFavorite(const std::string& name, const std::string& url) {
  librarydb::Statement st(Library(), kAddFavorite);
  // A failed prepare, bind or run gives -1. Otherwise the id is read from the same connection
  // right after the insert.
  if (!st.ok() || !st.Bind(1, name).Bind(2, url).Bind(3, Library().Now()).Run()) return -1;
  return static_cast<int>(Library().LastInsertId());
}

bool UpdateRadioFavorite(int id, const std::string& name, const std::string& url) {
  librarydb::Statement st(Library(), kUpdateFavorite);
  return st.ok() && st.Bind(1, name).Bind(2, url).Bind(3, id).Run();
}

bool DeleteRadioFavorite(int id) {
  librarydb::Statement st(Library(), kDeleteFavorite);
  return st.ok() && st.Bind(1, id).Run();
}

std::vector<RadioFavorite> ListRadioFavorites() {
  librarydb::Statement st(Library(), kListFavorites);
  if (!st.ok()) return {};
  return librarydb::ReadAll<RadioFavorite>(st, [](const librarydb::Statement& s) {
    // The column indices follow the SELECT list: id, name, url, created, sort_order.
    return RadioFavorite{s.Int(0), s.Text(1), s.Text(2), s.Int64(3), s.Int(4)};
  });
}

bool SaveRadioFavoriteOrder(const std::vector<RadioFavorite>& list) {
  // One row at a time with the same statement, no transaction: an entry that cannot be written
  // keeps its old place, the others still move.
  librarydb::Statement st(Library(), kOrderFavorite);
  if (!st.ok()) return false;
  // Positions start at 1, never 0. A saved order therefore differs from "never ordered", and
  // kAddFavorite then appends new rows after it.
  int position = 1;
  for (const RadioFavorite& f : list) {
    // Reset after each step lets the one prepared statement be bound and run again for the next
    // row. The result of Step is not looked at.
    st.Bind(1, position++).Bind(2, f.id).Step();
    st.Reset();
  }
  return true;
}

// With every sort_order at 0, the list sorts by name, and the next AddRadioFavorite gives 0 again.
bool ResetRadioFavoriteOrder() {
  librarydb::Statement st(Library(), kResetFavoriteOrder);
  return st.ok() && st.Run();
}

}  // namespace radio

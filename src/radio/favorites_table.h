// The radio favorites' table group in the library database: a station's name and address, in
// the user's order (sort_order, then name without regard to case). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_db.h"

namespace radio {

struct RadioFavorite {
  int id = 0;
  std::string name;
  std::string url;
  int64_t created = 0;  // Unix seconds
  int sort_order = 0;   // 0 = never ordered by the user
};

// The radio_favorites table and the column older files lack, for the list the application
// opens the database with.
librarydb::TableGroup FavoritesTableGroup();

// New id or -1. A favorite added to a list the user ordered goes last; to an unordered list it
// gets 0 and sorts by name.
int AddRadioFavorite(const std::string& name, const std::string& url);
// Updates and deletes return true when their statement completed, also when no row has the id.
bool UpdateRadioFavorite(int id, const std::string& name, const std::string& url);
bool DeleteRadioFavorite(int id);
std::vector<RadioFavorite> ListRadioFavorites();  // in the user's order; empty on failure
// Writes 1, 2, 3 ... in the order of `list` (one UPDATE per entry, step results ignored); true
// once the statement was prepared.
bool SaveRadioFavoriteOrder(const std::vector<RadioFavorite>& list);
bool ResetRadioFavoriteOrder();  // every sort_order 0: alphabetical again

}  // namespace radio

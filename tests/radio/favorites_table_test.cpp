// The radio favorites' table group on a real database file: the user's order and the records.
#include <gtest/gtest.h>

#include "favorites_table.h"
#include "library_test_db.h"

namespace radio {
namespace {

// The fixture registers only the favorites table group on its database file.
class FavoritesTableTest : public testsupport::LibraryDbTest {
 protected:
  FavoritesTableTest() : LibraryDbTest({FavoritesTableGroup()}) {}
};

TEST_F(FavoritesTableTest, FavoritesKeepTheUsersOrder) {
  ASSERT_TRUE(OpenDb());
  // The same order helper used for podcast subscriptions: add, list with sort_order, save an
  // order, and reset, run here on favorites.
  testsupport::ExpectUserOrderKept({
      [](const std::string& n) { return AddRadioFavorite(n, "http://127.0.0.1/" + n); },
      [] {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& f : ListRadioFavorites()) out.emplace_back(f.name, f.sort_order);
        return out;
      },
      [](const std::vector<std::string>& names) {
        // Maps the requested names back to full records, because the save takes favorites rather
        // than names.
        auto all = ListRadioFavorites();
        std::vector<RadioFavorite> ordered;
        for (const auto& n : names)
          for (const auto& f : all)
            if (f.name == n) ordered.push_back(f);
        return SaveRadioFavoriteOrder(ordered);
      },
      [] { return ResetRadioFavoriteOrder(); },
  });
}

TEST_F(FavoritesTableTest, FavoriteRecords) {
  ASSERT_TRUE(OpenDb());
  const int id = AddRadioFavorite("Jazz", "http://127.0.0.1/jazz");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(UpdateRadioFavorite(id, "Jazz FM", "http://127.0.0.1/jazz2"));
  // An unknown id still counts as success, since the update runs but changes no row. The next
  // check shows nothing else was altered.
  EXPECT_TRUE(UpdateRadioFavorite(id + 100, "ghost", "x"));  // completes, no row
  auto favorites = ListRadioFavorites();
  ASSERT_EQ(favorites.size(), 1u);
  EXPECT_EQ(favorites[0].id, id);
  EXPECT_EQ(favorites[0].name, "Jazz FM");
  EXPECT_EQ(favorites[0].url, "http://127.0.0.1/jazz2");
  // The created time is the fixture clock's value, as the clock is never advanced in this test.
  EXPECT_EQ(favorites[0].created, 1700000000);
  EXPECT_TRUE(DeleteRadioFavorite(id));
  // After the delete the table is empty again.
  EXPECT_TRUE(ListRadioFavorites().empty());
}

}  // namespace
}  // namespace radio

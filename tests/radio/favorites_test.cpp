// Moving favorites in the user's order (what is said, and the order kept in the database file)
// and the checks of adding the current stream to the favorites.
#include <gtest/gtest.h>

#include <optional>

#include "favorites.h"
#include "library_test_db.h"
#include "playlist_state.h"

namespace radio {
namespace {

class FavoritesTest : public testsupport::LibraryDbTest {
 protected:
  FavoritesTest() : LibraryDbTest({FavoritesTableGroup()}) {}
  void TearDown() override {
    playback::ResetPlaylistForTesting();
    LibraryDbTest::TearDown();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const RadioFavorite& f : ListRadioFavorites()) names.push_back(f.name);
    return names;
  }
};

TEST_F(FavoritesTest, MovingSaysWhereTheStationWentAndKeepsTheOrder) {
  ASSERT_TRUE(OpenDb());
  for (const char* name : {"Alpha", "Bravo", "Charlie"})
    ASSERT_GT(AddRadioFavorite(name, "http://127.0.0.1/"), 0);
  std::vector<RadioFavorite> list = ListRadioFavorites();

  // The edges: nothing moves, nothing is said, nothing is stored.
  EXPECT_EQ(MoveFavorite(list, 0, -1), std::nullopt);
  EXPECT_EQ(MoveFavorite(list, 2, 1), std::nullopt);
  EXPECT_EQ(MoveFavorite(list, -1, 1), std::nullopt);
  EXPECT_EQ(MoveFavorite(list, 3, -1), std::nullopt);
  EXPECT_EQ(ListRadioFavorites()[0].sort_order, 0);

  EXPECT_EQ(MoveFavorite(list, 2, -1), "Charlie moved below Alpha");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
  EXPECT_EQ(MoveFavorite(list, 1, -1), "Charlie moved to top");
  EXPECT_EQ(MoveFavorite(list, 1, 1), "Alpha moved below Bravo");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Charlie", "Bravo", "Alpha"}));
  // A station added after the user ordered the list comes last, not by name.
  ASSERT_GT(AddRadioFavorite("Aardvark", "http://127.0.0.1/"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Charlie", "Bravo", "Alpha", "Aardvark"}));
}

TEST_F(FavoritesTest, TheCurrentStreamForTheFavorites) {
  ASSERT_TRUE(OpenDb());
  ASSERT_GT(AddRadioFavorite("Jazz", "http://127.0.0.1:8000/Jazz"), 0);
  playback::Playlist& pl = playback::ThePlaylist();
  struct Case {
    std::vector<std::string> entries;
    int current;
    std::string url;
    const char* refusal;
  };
  const Case cases[] = {
      {{}, -1, "", "No stream playing"},
      {{"http://127.0.0.1/a"}, -1, "", "No stream playing"},
      {{"/music/a.mp3"}, 0, "", "Not a stream"},
      {{"/music/a.mp3", "HTTP://127.0.0.1:8000/jazz"}, 1, "", "Stream already in favorites"},
      {{"ftp://127.0.0.1/b.mp3"}, 0, "ftp://127.0.0.1/b.mp3", nullptr},
      {{"https://127.0.0.1/new"}, 0, "https://127.0.0.1/new", nullptr},
  };
  for (const Case& c : cases) {
    pl.entries = c.entries;
    pl.current = c.current;
    const CurrentStream stream = CurrentStreamForFavorites();
    EXPECT_EQ(stream.url, c.url);
    EXPECT_STREQ(stream.refusal, c.refusal) << (c.entries.empty() ? "" : c.entries.back());
  }
}

}  // namespace
}  // namespace radio

// The song history's table group on a real database file: repeats dropped, the newest hundred
// kept.
#include <gtest/gtest.h>

#include "library_test_db.h"
#include "song_history_table.h"

using testsupport::g_now;
using testsupport::One;

namespace bookmarks {
namespace {

class SongHistoryTableTest : public testsupport::LibraryDbTest {
 protected:
  SongHistoryTableTest() : LibraryDbTest({SongHistoryTableGroup()}) {}
};

TEST_F(SongHistoryTableTest, SongHistoryDropsRepeatsAndKeepsTheNewestHundred) {
  ASSERT_TRUE(OpenDb());
  AddSongHistory("Artist - Song");
  AddSongHistory("Artist - Song");
  AddSongHistory("");
  EXPECT_EQ(ListSongHistory().size(), 1u);
  AddSongHistory("artist - song");  // differs in bytes
  AddSongHistory("Artist - Song");  // may come back after another title
  EXPECT_EQ(ListSongHistory().size(), 3u);

  ClearSongHistory();
  EXPECT_TRUE(ListSongHistory().empty());
  for (int i = 1; i <= 101; ++i) {
    g_now = 1'700'000'000 + i;
    AddSongHistory("Title " + std::to_string(i));
  }
  auto history = ListSongHistory();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front().title, "Title 101");
  EXPECT_EQ(history.front().timestamp, 1700000101);
  EXPECT_EQ(history.back().title, "Title 2");
  EXPECT_GT(history.front().id, history.back().id);
  EXPECT_EQ(One(db(), "SELECT count(*) FROM song_history;"), "100");
}

}  // namespace
}  // namespace bookmarks

// The bookmarks' table group on a real database file: newest first with their list lines, and
// the list line itself.
#include <gtest/gtest.h>

#include <limits>

#include "bookmark_table.h"
#include "library_test_db.h"

using testsupport::g_now;

namespace bookmarks {
namespace {

// Each test here gets a real database file holding only the bookmarks' table group.
class BookmarkTableTest : public testsupport::LibraryDbTest {
 protected:
  BookmarkTableTest() : LibraryDbTest({BookmarkTableGroup()}) {}
};

TEST_F(BookmarkTableTest, BookmarksListNewestFirstWithTheirLines) {
  ASSERT_TRUE(OpenDb());
  const int first = AddBookmark("/music/talk.mp3", 3725.9);
  // Moves the clock five seconds on, so the second bookmark is newer and lists first; its created
  // stamp of 1700000005 shows the first was made at 1700000000.
  g_now += 5;
  const int second = AddBookmark("http://127.0.0.1/stream.mp3", 59.9);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  auto list = ListBookmarks();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, second);
  // A web address stays whole, and 59.9 s is cut, not rounded, to 0:59.
  EXPECT_EQ(list[0].display, "http://127.0.0.1/stream.mp3 @ 0:59");
  EXPECT_EQ(list[0].created, 1700000005);
  EXPECT_EQ(list[1].path, "/music/talk.mp3");
  EXPECT_DOUBLE_EQ(list[1].position, 3725.9);
  // 3725.9 s is 1 h 2 min 5 s, with the fraction dropped.
  EXPECT_EQ(list[1].display, "talk.mp3 @ 1:02:05");

  EXPECT_TRUE(DeleteBookmark(first));
  EXPECT_TRUE(DeleteBookmark(9999));  // no such row: still completes
  ASSERT_EQ(ListBookmarks().size(), 1u);
}

TEST(BookmarkLine, ShowsNameAndTime) {
  struct Case {
    const char* path;
    double seconds;
    const char* line;
  } cases[] = {
      {"/m/a.mp3", 0, "a.mp3 @ 0:00"},
      {"/m/a.mp3", 59.9, "a.mp3 @ 0:59"},
      {"/m/a.mp3", 60, "a.mp3 @ 1:00"},
      {"/m/a.mp3", 3599.99, "a.mp3 @ 59:59"},
      {"/m/a.mp3", 3600, "a.mp3 @ 1:00:00"},
      {"/m/a.mp3", 36000 * 10 + 61, "a.mp3 @ 100:01:01"},
      {"C:\\Music\\talk.mp3", 3725.9, "talk.mp3 @ 1:02:05"},  // a Windows playlist's path
      {"HTTPS://127.0.0.1/a/b.mp3", 5, "HTTPS://127.0.0.1/a/b.mp3 @ 0:05"},
      {"ftp://127.0.0.1/x.ogg", 5, "ftp://127.0.0.1/x.ogg @ 0:05"},
      {"plain.wav", 5, "plain.wav @ 0:05"},
      {"/m/dir/", 5, " @ 0:05"},
      {"/m/a.mp3", -3, "a.mp3 @ 0:00"},
      {"/m/a.mp3", std::numeric_limits<double>::quiet_NaN(), "a.mp3 @ 0:00"},
      {"/m/a.mp3", std::numeric_limits<double>::infinity(), "a.mp3 @ 0:00"},
  };
  // Hours show only from 3600 s and are not capped (360061 s is 100:01:01); backslashes split
  // names too, addresses keep their scheme in any letter case, a trailing slash leaves an empty
  // name, and negative, NaN or infinite times show 0:00.
  for (const Case& c : cases) EXPECT_EQ(BookmarkDisplayLine(c.path, c.seconds), c.line) << c.path;
}

}  // namespace
}  // namespace bookmarks

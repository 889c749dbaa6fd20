// The position memory's table group on a real database file: one position per exact path, the
// time of saving, UTF-8 paths and URLs.
#include <gtest/gtest.h>

#include "library_test_db.h"
#include "position_table.h"

using testsupport::g_now;
using testsupport::One;
using testsupport::Rows;

namespace playback {
namespace {

class PositionTableTest : public testsupport::LibraryDbTest {
 protected:
  PositionTableTest() : LibraryDbTest({PositionTableGroup()}) {}
};

TEST_F(PositionTableTest, PositionsAreOnePerExactPath) {
  ASSERT_TRUE(OpenDb());
  EXPECT_EQ(LoadPosition("/never/seen.mp3"), 0.0);
  EXPECT_TRUE(SavePosition("/m/Talk.mp3", 61.25));
  g_now += 10;
  EXPECT_TRUE(SavePosition("/m/Talk.mp3", 3725.75));
  EXPECT_EQ(LoadPosition("/m/Talk.mp3"), 3725.75);
  EXPECT_EQ(LoadPosition("/m/talk.mp3"), 0.0);  // case-sensitive
  EXPECT_EQ(Rows(db(), "SELECT path, position, last_updated FROM file_positions;"),
            (std::vector<std::string>{"/m/Talk.mp3|3725.75|1700000010"}));

  const std::string utf8 = "/música/Ünïcode ☃ 日本.flac";
  EXPECT_TRUE(SavePosition(utf8, 42.5));
  EXPECT_EQ(LoadPosition(utf8), 42.5);
  EXPECT_TRUE(SavePosition("http://127.0.0.1:8000/live?x=1", 0.0));
  EXPECT_EQ(One(db(), "SELECT count(*) FROM file_positions;"), "3");
}

}  // namespace
}  // namespace playback

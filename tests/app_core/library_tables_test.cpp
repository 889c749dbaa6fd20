// The library database as the application opens it: every subsystem's table group comes up in
// the file beside the settings.
#include "library_tables.h"

#include <gtest/gtest.h>

#include "library_test_db.h"
#include "settings_file.h"

namespace app {
namespace {

TEST(LibraryTablesTest, OpeningCreatesEveryGroupsTablesBesideTheSettings) {
  testsupport::TempDir dir;
  Library().Close();
  SetExecutableDirForTesting(dir.path().string());  // no installed.txt: beside the program
  ASSERT_TRUE(OpenLibrary());
  EXPECT_TRUE(Library().IsOpen());
  Library().Close();
  SetExecutableDirForTesting("");

  const std::string db = dir.file("Sonderlane.db");
  EXPECT_EQ(testsupport::Rows(db,
                              "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' ORDER BY name;"),
            (std::vector<std::string>{"bookmarks", "file_positions", "loudness", "podcast_episodes",
                                      "podcast_subscriptions", "radio_favorites",
                                      "scheduled_events", "song_history"}));
  EXPECT_EQ(testsupport::One(db,
                             "SELECT count(*) FROM pragma_table_info('radio_favorites') "
                             "WHERE name = 'sort_order';"),
            "1");
}

}  // namespace
}  // namespace app

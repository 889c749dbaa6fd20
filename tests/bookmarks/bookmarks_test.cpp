// Bookmarks on a real database file and real WAV files played on the no-sound device: adding at
// the current position, the "Current file" filter, removal and the line selected after it,
// jumping into or replacing the playlist; and the song history's line text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "audio.h"
#include "bookmarks.h"
#include "effect_settings.h"
#include "engine.h"
#include "library_db.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "settings_file.h"
#include "tempo.h"
#include "transport.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

using namespace bookmarks;

namespace {

// The ids of `records`, in order.
std::vector<int> IdsOf(const std::vector<BookmarkRecord>& records) {
  std::vector<int> ids;
  for (const BookmarkRecord& r : records) ids.push_back(r.id);
  return ids;
}

class BookmarksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("a.wav"), 440, 3.0, 8000, 1, "-c:a pcm_s16le"));
    for (const char* name : {"b.wav", "c.wav"}) std::filesystem::copy_file(dir_->file("a.wav"), dir_->file(name));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(db_dir_.file("Sonderlane.ini"));
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    ASSERT_TRUE(Library().Open(db_dir_.file("Sonderlane.db"), {BookmarkTableGroup()}));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    Library().Close();
  }
  static std::string F(const char* name) { return dir_->file(name); }
  static std::string Playing() {
    const playback::Playlist& pl = playback::ThePlaylist();
    return pl.HasCurrent() ? playback::FileNameOf(pl.entries[pl.current]) : std::string();
  }
  static std::vector<int> Ids(const std::vector<BookmarkRecord>& records) { return IdsOf(records); }

  static TempDir* dir_;
  TempDir db_dir_;
  RecordingShell shell_;
};
TempDir* BookmarksTest::dir_ = nullptr;

TEST_F(BookmarksTest, AddBookmarkStoresTheCurrentItemAtItsPosition) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
  playback::PlayItem(1, true);
  ASSERT_EQ(Playing(), "b.wav");
  effects::CurrentTempoProcessor()->SetPositionSeconds(2.25);
  shell_.spoken.clear();
  AddBookmarkCommand();
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Bookmark added"});
  std::vector<BookmarkRecord> stored = ListBookmarks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].path, F("b.wav"));
  EXPECT_NEAR(stored[0].position, 2.25, 0.1);  // playback runs on between the seek and the read
  EXPECT_EQ(stored[0].display, "b.wav @ 0:02");

  // No current item (media still loaded): nothing stored, nothing said. No database: nothing
  // stored, and the failure is said.
  playback::ReplacePlaylist({F("a.wav")});
  shell_.spoken.clear();
  AddBookmarkCommand();
  EXPECT_TRUE(shell_.spoken.empty());
  playback::PlayItem(0, true);
  Library().Close();
  shell_.spoken.clear();
  AddBookmarkCommand();
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Could not add the bookmark."});
  ASSERT_TRUE(Library().Open(db_dir_.file("Sonderlane.db"), {BookmarkTableGroup()}));
  EXPECT_EQ(ListBookmarks().size(), 1u);
}

TEST_F(BookmarksTest, LoadReadsTheCurrentPathAndEveryBookmarkNewestFirst) {
  static int64_t now;
  now = 1000;
  Library().SetClockForTesting([] { return now++; });
  int first = AddBookmark(F("a.wav"), 1.0);
  int second = AddBookmark(F("b.wav"), 2.0);
  Library().SetClockForTesting(nullptr);

  BookmarkList empty = LoadBookmarkList();
  EXPECT_EQ(empty.current_path, "");
  EXPECT_EQ(Ids(empty.all), (std::vector<int>{second, first}));
  EXPECT_TRUE(empty.shown.empty());

  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
  playback::PlayItem(0, true);
  EXPECT_EQ(LoadBookmarkList().current_path, F("a.wav"));
}

TEST_F(BookmarksTest, RemovingKeepsTheLineOrMovesToTheNewLastLine) {
  for (const char* name : {"a.wav", "b.wav", "c.wav", "a.wav"}) AddBookmark(F(name), 1.0);
  BookmarkList list = LoadBookmarkList();
  list.current_path = F("a.wav");
  FilterBookmarks(list, true);
  ASSERT_EQ(list.shown.size(), 4u);
  const std::vector<int> ids = Ids(list.shown);

  struct Step {
    int line;
    int select;
    std::vector<int> left;  // indices into `ids`
  };
  const Step steps[] = {
      {1, 1, {0, 2, 3}},  // a middle line: the next line moves up under the selection
      {2, 1, {0, 2}},     // the last line: the new last line
      {5, -1, {0, 2}},    // no such line: nothing happens
      {0, 0, {2}},
      {0, -1, {}},  // the only line: an empty list, no selection
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("line " + std::to_string(step.line));
    shell_.spoken.clear();
    EXPECT_EQ(RemoveShownBookmark(list, step.line), step.select);
    std::vector<int> left;
    for (int i : step.left) left.push_back(ids[i]);
    EXPECT_EQ(Ids(list.shown), left);
    EXPECT_EQ(Ids(list.all), left);
    EXPECT_EQ(Ids(ListBookmarks()), left);
    EXPECT_EQ(shell_.spoken, step.line < 5 ? std::vector<std::string>{"Bookmark removed"}
                                           : std::vector<std::string>{});
  }
}

TEST_F(BookmarksTest, RemovingLeavesTheListsEvenWhenTheDatabaseFails) {
  AddBookmark(F("a.wav"), 1.0);
  AddBookmark(F("b.wav"), 1.0);
  BookmarkList list = LoadBookmarkList();
  FilterBookmarks(list, true);
  Library().Close();
  EXPECT_EQ(RemoveShownBookmark(list, 1), 0);
  EXPECT_EQ(list.shown.size(), 1u);
  EXPECT_EQ(list.all.size(), 1u);
  EXPECT_EQ(shell_.spoken.back(), "Bookmark removed");
}

TEST_F(BookmarksTest, JumpStartsAMatchingEntryOrReplacesThePlaylist) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav"), F("c.wav")});
  playback::PlayItem(0, true);

  // An entry whose path differs only in letter case is the one started.
  std::string upper = dir_->path().string() + "/C.WAV";
  JumpToBookmark({1, upper, 1.5, "", 0});
  EXPECT_EQ(Playing(), "c.wav");
  EXPECT_EQ(playback::ThePlaylist().entries.size(), 3u);
  EXPECT_NEAR(playback::GetPosition(), 1.5, 0.2);

  // The current item is not started again: the same output stream seeks.
  const audio::HSTREAM output = playback::Player().output;
  JumpToBookmark({2, F("c.wav"), 0.5, "", 0});
  EXPECT_EQ(playback::Player().output, output);
  EXPECT_NEAR(playback::GetPosition(), 0.5, 0.2);

  // A position past the end is clamped to the length. (Without auto-advance nothing is queued
  // behind the item, so the seek to its end stays on it rather than going on into b.wav.)
  playback::Settings().AutoAdvance = false;
  JumpToBookmark({3, F("a.wav"), 99.0, "", 0});
  EXPECT_EQ(Playing(), "a.wav");
  EXPECT_GE(playback::GetPosition(), 2.8);

  // A file the playlist does not hold becomes the whole playlist.
  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
  playback::PlayItem(1, true);
  JumpToBookmark({4, F("c.wav"), 2.0, "", 0});
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{F("c.wav")});
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_NEAR(playback::GetPosition(), 2.0, 0.2);
}

TEST(BookmarkFilterTest, CurrentFileIgnoresLetterCase) {
  BookmarkList list;
  list.current_path = "C:\\A\\x.mp3";
  const char* paths[] = {"c:\\a\\X.MP3", "C:\\A\\x.mp3.bak", "C:\\B\\x.mp3", "C:\\A\\x.mp3", "C:\\A\\"};
  for (int i = 0; i < 5; ++i) list.all.push_back({i + 1, paths[i], 1.0, "", 0});

  FilterBookmarks(list, false);
  EXPECT_EQ(IdsOf(list.shown), (std::vector<int>{1, 4}));
  FilterBookmarks(list, true);
  EXPECT_EQ(IdsOf(list.shown), (std::vector<int>{1, 2, 3, 4, 5}));
  // With no current file, "Current file" shows nothing (not the bookmarks of an empty path).
  list.current_path.clear();
  list.all.push_back({6, "", 1.0, "", 0});
  FilterBookmarks(list, false);
  EXPECT_TRUE(list.shown.empty());
}

TEST(SongHistoryLineTest, TitleTabAndLocalTime) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  const SongHistoryEntry entry{1, "Artist - Song", 1700000000};  // 2023-11-14 22:13:20 UTC
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(SongHistoryLine(entry), "Artist - Song\t2023-11-14 22:13:20");
  setenv("TZ", "CET-1", 1);  // an hour east of UTC
  tzset();
  EXPECT_EQ(SongHistoryLine(entry), "Artist - Song\t2023-11-14 23:13:20");
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace

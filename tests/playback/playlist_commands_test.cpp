// The playlist commands on real files with the no-sound device: open files (playlists, several
// files, folder loading), add folder, open URL, save, and the Playlist Manager's edits (remove,
// paste, move) keeping the current entry and speaking their results.
#include "playlist_commands.h"

#include <gtest/gtest.h>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

class PlaylistCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* name : {"b.wav", "a.wav", "c.wav"}) {
      ASSERT_TRUE(testsupport::MakeSine(dir_->file(name), 440, 2.0, 8000, 1, "-c:a pcm_s16le"));
    }
    testsupport::WriteFileBytes(dir_->file("notes.txt"), "not audio");
    testsupport::WriteFileBytes(dir_->file("list.m3u"), "#EXTM3U\nc.wav\nb.wav\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    ASSERT_TRUE(audio::Init(0, 44100, 0));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
  }
  static std::string F(const char* name) { return dir_->file(name); }
  // The playlist as names, the current one marked with '*'.
  static std::string Names() {
    const playback::Playlist& pl = playback::ThePlaylist();
    std::string out;
    for (size_t i = 0; i < pl.entries.size(); ++i) {
      if (!out.empty()) out += ' ';
      out += playback::PlaylistDisplayName(pl.entries[i]);
      if (static_cast<int>(i) == pl.current) out += '*';
    }
    return out;
  }
  static void SetList(std::vector<std::string> names, int current) {
    playback::ThePlaylist().entries = std::move(names);
    playback::ThePlaylist().current = current;
  }
  std::string LastSpoken() { return shell_.spoken.empty() ? "" : shell_.spoken.back(); }

  static TempDir* dir_;
  RecordingShell shell_;
};
TempDir* PlaylistCommandsTest::dir_ = nullptr;

TEST_F(PlaylistCommandsTest, OpenFilesFillsThePlaylistAndPlaysItsStart) {
  // One playlist file: its entries.
  playback::OpenChosenFiles({F("list.m3u")});
  EXPECT_EQ(Names(), "c.wav* b.wav");
  EXPECT_TRUE(playback::Player().output);
  // Several files: playlists are replaced by their entries, in the dialog's order.
  playback::OpenChosenFiles({F("a.wav"), F("list.m3u"), F("notes.txt")});
  EXPECT_EQ(Names(), "a.wav* c.wav b.wav notes.txt");
  // One file with LoadFolder off: the file alone.
  playback::OpenChosenFiles({F("b.wav")});
  EXPECT_EQ(Names(), "b.wav*");
  // With LoadFolder on: the folder's supported files, starting at the chosen one.
  playback::Settings().LoadFolder = true;
  playback::OpenChosenFiles({F("c.wav")});
  const playback::Playlist& pl = playback::ThePlaylist();
  ASSERT_EQ(pl.entries.size(), 3u);
  ASSERT_TRUE(pl.HasCurrent());
  EXPECT_EQ(pl.entries[pl.current], F("c.wav"));
  // A file of a type the folder scan does not take: the list starts at the first supported file.
  playback::OpenChosenFiles({F("notes.txt")});
  EXPECT_EQ(pl.entries.size(), 3u);
  EXPECT_EQ(pl.current, 0);
}

TEST_F(PlaylistCommandsTest, AddFolderSortsReplacesAndSpeaksTheCount) {
  TempDir empty;
  SetList({F("a.wav")}, 0);
  playback::AddChosenFolder(empty.path().string());
  EXPECT_EQ(LastSpoken(), "No audio files found");
  EXPECT_EQ(Names(), "a.wav*") << "an empty folder leaves the playlist as it was";

  playback::AddChosenFolder(dir_->path().string());
  EXPECT_EQ(Names(), "a.wav* b.wav c.wav");
  EXPECT_EQ(LastSpoken(), "3 files loaded");
}

TEST_F(PlaylistCommandsTest, OpenUrlMakesTheOnlyEntry) {
  SetList({F("a.wav"), F("b.wav")}, 1);
  playback::OpenChosenUrl("");
  EXPECT_EQ(playback::ThePlaylist().entries.size(), 2u) << "an empty box changes nothing";
  playback::OpenChosenUrl("http://127.0.0.1:9/none");  // nothing listens there: it fails, and stays
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{"http://127.0.0.1:9/none"});
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_TRUE(playback::LooksLikeStreamUrl("HTTPS://radio.example/x"));
  EXPECT_FALSE(playback::LooksLikeStreamUrl("ftp://host/x"));
  EXPECT_FALSE(playback::LooksLikeStreamUrl(" http://x"));
}

TEST_F(PlaylistCommandsTest, DisplayNamesAndLines) {
  SetList({"/music/x/song.mp3", "C:\\Music\\old.wma", "http://host/radio/stream.mp3",
           "http://host/live/", "plain"},
          -1);
  EXPECT_EQ(playback::PlaylistLines(),
            (std::vector<std::string>{"1. song.mp3", "2. old.wma", "3. stream.mp3",
                                      "4. http://host/live/", "5. plain"}));
}

TEST_F(PlaylistCommandsTest, RemovingKeepsTheCurrentEntryOrClearsIt) {
  struct Case {
    std::vector<int> selected;
    int current;
    std::string after;
    int select;
    std::string spoken;
  };
  const Case cases[] = {
      {{1}, 3, "a c d* e", 1, "1 removed"},
      {{3, 0}, 3, "b c e", 0, "2 removed"},
      {{2}, 2, "a b d e", 2, "1 removed"},  // the current entry goes: no current one
      {{3, 4}, 0, "a* b c", 2, "2 removed"},  // the last lines go: the new last line
      {{0, 1, 2, 3, 4}, 1, "", -1, "5 removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    SetList({"a", "b", "c", "d", "e"}, c.current);
    EXPECT_EQ(playback::RemovePlaylistEntries(c.selected), c.select);
    EXPECT_EQ(Names(), c.after);
    EXPECT_EQ(LastSpoken(), c.spoken);
  }
  shell_.spoken.clear();
  EXPECT_EQ(playback::RemovePlaylistEntries({}), -1);
  EXPECT_TRUE(shell_.spoken.empty());
}

TEST_F(PlaylistCommandsTest, DeletingThePlayingEntryLeavesItPlayingAndNextStartsTheFirst) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav"), F("c.wav")});
  playback::PlayItem(1, true);
  playback::RemovePlaylistEntries({1});
  EXPECT_EQ(playback::ThePlaylist().current, -1);
  // Still playing: stalled counts too (on a loaded machine the mixer may not have filled its
  // buffer yet, so soon after the start).
  const audio::DWORD state = audio::ChannelIsActive(playback::Player().output);
  EXPECT_TRUE(state == audio::ACTIVE_PLAYING || state == audio::ACTIVE_STALLED) << state;
  playback::NextTrack(true);
  EXPECT_EQ(Names(), "a.wav* c.wav");
}

TEST_F(PlaylistCommandsTest, PastingInsertsAfterTheCaretAndMovesTheCurrentIndex) {
  SetList({"a", "b", "c", "d", "e"}, 4);
  EXPECT_EQ(playback::InsertPlaylistEntries(2, {"x", "y"}), 3);
  EXPECT_EQ(Names(), "a b c x y d e*");
  EXPECT_EQ(LastSpoken(), "2 files pasted");
  // No valid caret: at the end; a current index before the insertion point stays.
  SetList({"a", "b"}, 0);
  EXPECT_EQ(playback::InsertPlaylistEntries(-1, {"z"}), 2);
  EXPECT_EQ(Names(), "a* b z");
  shell_.spoken.clear();
  EXPECT_EQ(playback::InsertPlaylistEntries(0, {}), -1);
  EXPECT_TRUE(shell_.spoken.empty()) << "nothing usable on the clipboard says nothing";
}

TEST_F(PlaylistCommandsTest, MovingBlocksUpAndDownWithTheCurrentEntry) {
  struct Case {
    std::vector<int> selected;
    int direction, current;
    std::vector<int> moved;
    std::string after;
  };
  const Case cases[] = {
      {{2}, -1, 2, {1}, "a c* b d e"},
      {{1, 2}, -1, 0, {0, 1}, "b c a* d e"},
      {{1, 3}, 1, 4, {2, 4}, "a c b e* d"},
      {{0, 2}, -1, 1, {}, "a b* c d e"},  // the first line cannot go higher: nothing moves
      {{4}, 1, -1, {}, "a b c d e"},
      {{3, 4}, -1, 3, {2, 3}, "a b d* e c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    SetList({"a", "b", "c", "d", "e"}, c.current);
    EXPECT_EQ(playback::MovePlaylistEntries(c.selected, c.direction), c.moved);
    EXPECT_EQ(Names(), c.after);
  }
}

TEST_F(PlaylistCommandsTest, SavedPlaylistReadsBackAndAFailedSaveSaysSo) {
  TempDir out;
  SetList({F("a.wav"), "http://host/s", "/abs/x.mp3"}, 0);
  ASSERT_TRUE(playback::SavePlaylistFile(out.file("saved.m3u")));
  EXPECT_EQ(LastSpoken(), "Playlist saved");
  EXPECT_EQ(testsupport::ReadFileText(out.file("saved.m3u")),
            "\xEF\xBB\xBF#EXTM3U\r\n" + F("a.wav") + "\r\nhttp://host/s\r\n/abs/x.mp3\r\n");
  shell_.spoken.clear();
  EXPECT_FALSE(playback::SavePlaylistFile(out.file("no/such/folder/saved.m3u")));
  EXPECT_TRUE(shell_.spoken.empty());
}

}  // namespace

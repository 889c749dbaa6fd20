// The running instance's side of the hand-over on the no-sound device: which records are taken,
// a path during start-up joins the playlist without starting anything, a burst becomes one batch
// that replaces the playlist, LoadFolder loads a single file's folder, and no position is ever
// written under a path of the new list.
#include "handover.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_settings.h"
#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "library_db.h"
#include "playback_settings.h"
#include "position_table.h"
#include "media.h"
#include "playback_reset.h"
#include "player.h"
#include "playlist.h"
#include "playlist_files.h"
#include "recording_shell.h"
#include "settings_file.h"
#include "tempo.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

// Shares one set of media files across the suite. Settings, the settings file, the library
// database and playback state are all fresh in each test.
class HandOverTest : public ::testing::Test {
 protected:
  // dir_ is static, so the WAV files are made once for all tests. Only the database directory is
  // per test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::filesystem::create_directory(dir_->file("album"));
    std::filesystem::create_directory(dir_->file("long"));
    // Low-rate mono WAV, made once and copied: the long ones are long enough for position memory.
    ASSERT_TRUE(testsupport::MakeSine(F("album/a.wav"), 440, 2.0, 8000, 1, "-c:a pcm_s16le"));
    ASSERT_TRUE(testsupport::MakeSine(F("long/old1.wav"), 440, 90.0, 8000, 1, "-c:a pcm_s16le"));
    for (const char* name : {"album/b.wav", "album/c.wav"}) {
      std::filesystem::copy_file(F("album/a.wav"), F(name));
    }
    for (const char* name : {"long/old2.wav", "long/new1.wav", "long/new2.wav"}) {
      std::filesystem::copy_file(F("long/old1.wav"), F(name));
    }
    // The playlist file lists c then a. Every hand-over of list.m3u below therefore adds those two
    // entries, in that order.
    ASSERT_TRUE(playback::WriteM3u(dir_->file("list.m3u"), {F("album/c.wav"), F("album/a.wav")}));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Each settings group is reset before its file path is set, so no test sees options changed by
    // an earlier one.
    app::ResetSettings();
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(db_dir_.file("Sonderlane.ini"));
    playback::ResetPlaybackForTesting();
    PendingFiles().clear();
    // Device 0 at 44100 Hz. A failure here stops the test before any playback call.
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    // Opened with the position table group, so LoadPosition in the last test reads a table that
    // exists.
    ASSERT_TRUE(Library().Open(db_dir_.file("Sonderlane.db"), {playback::PositionTableGroup()}));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    Library().Close();
    playback::ResetPlaybackForTesting();
    PendingFiles().clear();
  }
  static std::string F(const char* name) { return dir_->file(name); }
  // Playing: a channel that has just started may still wait for its first block on a busy
  // machine (stalled), which is playing all the same.
  static bool Plays(audio::Handle channel) {
    const auto state = audio::ChannelIsActive(channel);
    return state == audio::ACTIVE_PLAYING || state == audio::ACTIVE_STALLED;
  }
  // Empty when there is no current entry or no output channel. So "" means nothing is playing, and
  // a name means that entry's channel exists.
  static std::string Playing() {
    const playback::Playlist& pl = playback::ThePlaylist();
    return pl.HasCurrent() && playback::Player().output ? playback::FileNameOf(pl.entries[pl.current]) : std::string();
  }
  // The starting instance: the command-line files in the playlist, the first one playing.
  static void StartWith(std::vector<std::string> entries, int index = 0) {
    playback::ReplacePlaylist(std::move(entries));
    playback::PlayItem(index, true);
  }

  static TempDir* dir_;
  TempDir db_dir_;
  RecordingShell shell_;
};
TempDir* HandOverTest::dir_ = nullptr;

TEST_F(HandOverTest, RecordsThatAreNotTakenChangeNothing) {
  StartWith({F("album/a.wav")});
  struct Case {
    int dw_data;
    std::string path;
  };
  // Records with numbers 0, 3 and -1 are refused. A record numbered 1 with an empty path, or
  // numbered 2 with a missing file, is refused too.
  const Case cases[] = {{0, F("album/b.wav")},
                        {3, F("album/b.wav")},
                        {-1, F("album/b.wav")},
                        {1, ""},
                        {2, F("album/missing.wav")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dw_data);
    SCOPED_TRACE(c.path);
    // Each case is tried inside the start-up window (10 ms) and well after it (5000 ms), and must
    // return -1 both times.
    for (double ms : {10.0, 5000.0}) EXPECT_EQ(ReceiveHandOver(c.dw_data, c.path, ms), -1);
  }
  EXPECT_TRUE(PendingFiles().empty());
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{F("album/a.wav")});
  EXPECT_FALSE(OpenPendingFiles());
  EXPECT_EQ(Playing(), "a.wav");
}

// At 120 and 299 ms the path goes straight into the playlist: b, then list.m3u expanded to c and
// a. The current entry and its channel stay as they were.
TEST_F(HandOverTest, DuringStartUpAPathJoinsTheCommandLineFilesWithoutStartingAnything) {
  StartWith({F("album/a.wav")});
  const audio::Handle output = playback::Player().output;
  EXPECT_EQ(ReceiveHandOver(1, F("album/b.wav"), 120), kNoOpenPendingTimer);
  EXPECT_EQ(ReceiveHandOver(2, F("list.m3u"), 299), kNoOpenPendingTimer);
  EXPECT_EQ(playback::ThePlaylist().entries, (std::vector<std::string>{F("album/a.wav"), F("album/b.wav"),
                                                             F("album/c.wav"), F("album/a.wav")}));
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_EQ(playback::Player().output, output);
  EXPECT_TRUE(Plays(output));
  EXPECT_TRUE(PendingFiles().empty());
}

TEST_F(HandOverTest, OutsideTheStartUpWindowPathsWaitForTheTimer) {
  struct Case {
    const char* what;
    bool disable_batch_delay;
    double ms;
    bool playlist_empty;
    int delay;
  };
  // 300 ms is already outside the start-up window. Turning the batch delay off makes the delay 0.
  // An empty playlist queues paths even at 10 ms.
  const Case cases[] = {
      {"300 ms after creation", false, 300, false, 300},
      {"batch delay off", true, 10, false, 0},
      {"empty playlist", false, 10, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::Settings().DisableBatchDelay = c.disable_batch_delay;
    playback::ThePlaylist().entries =
        c.playlist_empty ? std::vector<std::string>{} : std::vector<std::string>{F("album/a.wav")};
    const auto before = playback::ThePlaylist().entries;
    PendingFiles().clear();
    EXPECT_EQ(ReceiveHandOver(1, F("album/b.wav"), c.ms), c.delay);
    EXPECT_EQ(ReceiveHandOver(2, F("list.m3u"), c.ms), c.delay);
    // The playlist file is expanded as it arrives, so the pending list already holds its entries.
    EXPECT_EQ(PendingFiles(),
              (std::vector<std::string>{F("album/b.wav"), F("album/c.wav"), F("album/a.wav")}));
    EXPECT_EQ(playback::ThePlaylist().entries, before);
  }
}

// Each of the three hand-overs returns 300. Nothing plays differently until OpenPendingFiles runs.
TEST_F(HandOverTest, ABurstReplacesThePlaylistAndStartsAtItsFirstEntry) {
  StartWith({F("long/old1.wav"), F("long/old2.wav")});
  for (const char* name : {"album/c.wav", "album/b.wav", "list.m3u"}) {
    EXPECT_EQ(ReceiveHandOver(name == std::string("album/c.wav") ? 1 : 2, F(name), 5000), 300);
  }
  EXPECT_EQ(Playing(), "old1.wav") << "nothing changes before the timer fires";
  EXPECT_TRUE(OpenPendingFiles());
  // The burst replaces the playlist in arrival order, and the duplicate c is kept.
  EXPECT_EQ(playback::ThePlaylist().entries, (std::vector<std::string>{F("album/c.wav"), F("album/b.wav"),
                                                             F("album/c.wav"), F("album/a.wav")}));
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_EQ(Playing(), "c.wav");
  EXPECT_TRUE(Plays(playback::Player().output));
  EXPECT_TRUE(PendingFiles().empty());
  EXPECT_FALSE(OpenPendingFiles()) << "the timer firing again opens nothing";
  EXPECT_EQ(Playing(), "c.wav");
}

// With LoadFolder on, a burst of one file becomes that file's whole folder, with the current entry
// at the file.
TEST_F(HandOverTest, LoadFolderOpensASingleFilesFolderAtThatFile) {
  playback::Settings().LoadFolder = true;
  StartWith({F("long/old1.wav")});
  EXPECT_EQ(ReceiveHandOver(1, F("album/b.wav"), 5000), 300);
  EXPECT_TRUE(OpenPendingFiles());
  std::vector<std::string> folder;
  // Builds the folder list the same way, for comparison. The returned index is the position of
  // b.wav in it.
  const int index = playback::LoadFolderOf(F("album/b.wav"), folder);
  EXPECT_EQ(playback::ThePlaylist().entries, folder);
  EXPECT_EQ(folder.size(), 3u);
  EXPECT_EQ(playback::ThePlaylist().current, index);
  EXPECT_EQ(Playing(), "b.wav");

  // Two files are a batch of their own, not a folder.
  ReceiveHandOver(1, F("album/c.wav"), 5000);
  ReceiveHandOver(2, F("long/new1.wav"), 5000);
  EXPECT_TRUE(OpenPendingFiles());
  EXPECT_EQ(playback::ThePlaylist().entries,
            (std::vector<std::string>{F("album/c.wav"), F("long/new1.wav")}));
  EXPECT_EQ(Playing(), "c.wav");
}

// While the second entry of the old list plays, two hand-overs replace the list: the first new
// file starts, and the position left behind stays under the old entry's path.
TEST_F(HandOverTest, NoPositionIsWrittenUnderTheNewFiles) {
  // One minute, below the 90-second length of the long files, so positions are kept for them.
  playback::Settings().RememberPosMinutes = 1;
  StartWith({F("long/old1.wav"), F("long/old2.wav")}, 1);
  ASSERT_EQ(Playing(), "old2.wav");
  // Forty seconds into old2.wav: the position that must stay under old2's path.
  effects::CurrentTempoProcessor()->SetPositionSeconds(40.0);
  ReceiveHandOver(1, F("long/new1.wav"), 5000);
  ReceiveHandOver(2, F("long/new2.wav"), 5000);
  ASSERT_TRUE(OpenPendingFiles());
  EXPECT_EQ(Playing(), "new1.wav");
  EXPECT_LT(effects::CurrentTempoProcessor()->GetPositionSeconds(), 1.0);
  EXPECT_EQ(playback::LoadPosition(F("long/new1.wav")), 0.0);
  EXPECT_EQ(playback::LoadPosition(F("long/new2.wav")), 0.0);
  // 0.5 seconds of slack allows for playback moving a little before the position is saved.
  EXPECT_NEAR(playback::LoadPosition(F("long/old2.wav")), 40.0, 0.5);
}

}  // namespace

// The settings file's machinery on real files, with groups made for the test: where the file
// lies, where keys missing from a file are written, the two read passes and their hooks, failed
// writes told with their cause, the playback state and the recent-files menu. Each subsystem's
// rows are tested with its group; the joined groups in tests/app_core/settings_groups_test.cpp.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile.h"
#include "settings_file.h"
#include "settings_test_file.h"

namespace fs = std::filesystem;
using testsupport::HasLine;
using testsupport::ReadFileText;
using testsupport::WriteFileBytes;

namespace {

// ---- Groups made for the test ----

// A record standing in for a subsystem's: a few keys of the real file.
struct Record {
  bool Shuffle = false;
  int RepeatMode = 0;
  bool AllowMultipleInstances = false;
  std::string Late = "late default";  // read by the second pass
};
Record& TheRecord() {
  static Record r;
  return r;
}
void ResetRecord() { TheRecord() = Record{}; }

const settingsfile::Key<Record> kRecordKeys[] = {
    {"Playback", "Shuffle", &Record::Shuffle},
    {"Playback", "RepeatMode", &Record::RepeatMode, settingsfile::Rule::ZeroOutside, 0, 2},
    {"Playback", "AllowMultipleInstances", &Record::AllowMultipleInstances},
    {"Later", "Late", &Record::Late, settingsfile::Rule::None, 0, 0, 99,
     settingsfile::ReadBy::LoadEffectSettings},
};

// What the hooks saw, in order: "<group>:<pass>" after reading, "<group>:write" before writing.
std::vector<std::string>& HookCalls() {
  static std::vector<std::string> calls;
  return calls;
}
std::string PassName(settingsfile::ReadBy pass) {
  return pass == settingsfile::ReadBy::LoadSettings ? "settings" : "effects";
}

settingsfile::Group RecordGroup() {
  return {"record", settingsfile::BindRows<Record>(TheRecord(), kRecordKeys),
          [](settingsfile::ReadBy pass) {
            HookCalls().push_back("record:" + PassName(pass) + ":" + TheRecord().Late);
          },
          [] { HookCalls().push_back("record:write"); }};
}

// A second group sharing [Playback] with the first and owning a section of its own.
struct Other {
  int Alpha = 1;
  int Omega = 2;
};
Other& TheOther() {
  static Other o;
  return o;
}
void ResetOther() { TheOther() = Other{}; }

const settingsfile::Key<Other> kOtherKeys[] = {
    {"Playback", "Alpha", &Other::Alpha},
    {"Own", "Omega", &Other::Omega},
};

settingsfile::Group OtherGroup() {
  return {"other", settingsfile::BindRows<Other>(TheOther(), kOtherKeys),
          [](settingsfile::ReadBy pass) { HookCalls().push_back("other:" + PassName(pass)); },
          nullptr};
}

class SettingsFile : public testsupport::SettingsFileTest {
 protected:
  SettingsFile() : SettingsFileTest({RecordGroup}, {ResetRecord}) {}
};

class TwoGroups : public testsupport::SettingsFileTest {
 protected:
  TwoGroups() : SettingsFileTest({RecordGroup, OtherGroup}, {ResetRecord, ResetOther}) {}
  void SetUp() override {
    SettingsFileTest::SetUp();
    HookCalls().clear();
  }
};

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}
void Report(const std::string& message) { Reports().push_back(message); }

// ---- Location ----

TEST_F(SettingsFile, PortableCopyWritesBesideTheExecutableAndInstalledTxtMovesEverything) {
  WriteFileBytes(portable_ini(), "[Playback]\nAllowMultipleInstances=1\nShuffle=1\n");
  EXPECT_EQ(ResolveSettingsPath(), portable_ini());
  EXPECT_TRUE(ReadAllowMultipleInstances());
  LoadSettings();
  EXPECT_TRUE(TheRecord().Shuffle);
  EXPECT_TRUE(SaveSettings());
  EXPECT_TRUE(HasLine(ReadFileText(portable_ini()), "RepeatMode=0"));

  // Installed: the folder under the XDG config home is made, and every read and write goes there.
  WriteFileBytes(exe_dir() + "/installed.txt", "");
  ResetRecord();
  EXPECT_EQ(ResolveSettingsPath(), installed_ini());
  EXPECT_TRUE(fs::is_directory(dir_.file("config/Sonderlane")));
  EXPECT_FALSE(ReadAllowMultipleInstances());
  LoadSettings();
  EXPECT_FALSE(TheRecord().Shuffle);
  EXPECT_FALSE(fs::exists(installed_ini()));  // reading creates no file
  TheRecord().AllowMultipleInstances = true;
  EXPECT_TRUE(SaveSettings());
  EXPECT_TRUE(ReadAllowMultipleInstances());
  EXPECT_EQ(SettingsFilePath(), installed_ini());

  // Without XDG_CONFIG_HOME the config home is ~/.config.
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ResolveSettingsPath(), dir_.file("home/.config/Sonderlane/Sonderlane.ini"));
}

TEST_F(SettingsFile, FindsYtDlpInItsOrder) {
  const std::string data_copy = dir_.file("data/Sonderlane/yt-dlp"),
                    lib_copy = exe_dir() + "/lib/yt-dlp", beside = exe_dir() + "/yt-dlp",
                    on_path = dir_.file("bin/yt-dlp");
  EXPECT_EQ(FindYtDlp(), "");
  fs::create_directories(dir_.file("bin"));
  WriteFileBytes(on_path, "#!/bin/sh\n");
  EXPECT_EQ(FindYtDlp(), "");  // not executable: the shell would not run it
  fs::permissions(on_path, fs::perms::owner_all);
  EXPECT_EQ(FindYtDlp(), on_path);
  WriteFileBytes(beside, "");
  EXPECT_EQ(FindYtDlp(), beside);
  fs::create_directories(exe_dir() + "/lib");
  WriteFileBytes(lib_copy, "");
  EXPECT_EQ(FindYtDlp(), lib_copy);
  fs::create_directories(dir_.file("data/Sonderlane"));
  WriteFileBytes(data_copy, "");
  EXPECT_EQ(FindYtDlp(), data_copy);
  // That the stored path is never read is YouTube's group's (tests/youtube).
}

// ---- Groups ----

TEST_F(TwoGroups, KeysMissingFromTheFileGoWhereTheWriteOrderSays) {
  // In group order: [Playback] Shuffle RepeatMode AllowMultipleInstances Alpha, [Later], [Own].
  UseSettingsGroups({RecordGroup(), OtherGroup()},
                    {.sections = {"Own", "Playback"},
                     .keys = {{"Playback", {"Alpha", "RepeatMode", "NoSuchKey"}}}});
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadFileText(portable_ini()),
            "[Own]\nOmega=2\n\n"
            "[Playback]\nAlpha=1\nRepeatMode=0\nShuffle=0\nAllowMultipleInstances=0\n\n"
            "[Later]\nLate=late default\n");

  // Keys the file has stay where they stand; a missing one joins its section, a missing section
  // goes at the end.
  WriteFileBytes(portable_ini(), "; mine\n[playback]\nshuffle=1\nForeign=x\n");
  TheRecord().Shuffle = false;
  TheOther().Alpha = 7;
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadFileText(portable_ini()),
            "; mine\n[playback]\nshuffle=0\nForeign=x\nAlpha=7\nRepeatMode=0\n"
            "AllowMultipleInstances=0\n\n[Own]\nOmega=2\n\n[Later]\nLate=late default\n");
}

TEST_F(TwoGroups, EachReadPassTakesItsRowsThenRunsTheHooksInGroupOrder) {
  WriteFileBytes(portable_ini(), "[Playback]\nShuffle=1\nAlpha=5\n[Later]\nLate=read\n");
  LoadSettings();
  EXPECT_TRUE(TheRecord().Shuffle);
  EXPECT_EQ(TheOther().Alpha, 5);
  EXPECT_EQ(TheRecord().Late, "late default");  // not this pass's row
  LoadEffectSettings();
  EXPECT_EQ(TheRecord().Late, "read");
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(HookCalls(),
            (std::vector<std::string>{"record:settings:late default", "other:settings",
                                      "record:effects:read", "other:effects", "record:write"}));

  // Other groups given later replace the first ones.
  UseSettingsGroups({OtherGroup()});
  ResetRecord();
  LoadSettings();
  EXPECT_FALSE(TheRecord().Shuffle);
}

// ---- Failed writes ----

TEST_F(SettingsFile, SaveIntoAReadOnlyFolderFailsQuietly) {
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  WriteFileBytes(portable_ini(), "[Playback]\nShuffle=0\n");
  fs::permissions(exe_dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  TheRecord().Shuffle = true;
  int result;
  if (::geteuid() != 0) {
    result = SaveSettings() ? 1 : 0;
  } else {
    // Root writes anywhere: try as an unprivileged user.
    pid_t pid = ::fork();
    if (pid == 0) {
      struct passwd* nobody = ::getpwnam("nobody");
      if (::setgid(nobody ? nobody->pw_gid : 65534) != 0 ||
          ::setuid(nobody ? nobody->pw_uid : 65534) != 0)
        ::_exit(3);
      ::_exit(SaveSettings() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result = WIFEXITED(status) && WEXITSTATUS(status) < 2 ? WEXITSTATUS(status) : -1;
  }
  fs::permissions(exe_dir(), fs::perms::owner_all);
  if (result < 0) GTEST_SKIP() << "cannot drop root privileges here; the read-only case needs them";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileText(portable_ini()), "[Playback]\nShuffle=0\n");
  EXPECT_TRUE(TheRecord().Shuffle);  // the program goes on with the values in memory
  // A missing folder fails the same way.
  SetSettingsFilePathForTesting(dir_.file("gone/Sonderlane.ini"));
  EXPECT_FALSE(SaveSettings());
  EXPECT_FALSE(SavePlaybackState(true, {"/a.mp3"}, 0, 1.0));
}

TEST_F(SettingsFile, AFailedWriteIsToldWithItsCauseAndLosesNothing) {
  Reports().clear();
  SetWriteFailureReporter(Report);
  WriteFileBytes(portable_ini(), "[Playback]\nShuffle=0\n");
  TheRecord().Shuffle = true;

  struct Case {
    const char* what;
    int nth;  // the write(2) or fsync(2) that fails
    int error;
    const char* cause;
  } cases[] = {
      {"disk full", 1, ENOSPC, "No space left on device"},
      {"I/O error at the flush", 2, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reports().clear();
    profile::testing::FailNthWrite(c.nth, c.error);
    EXPECT_FALSE(SaveSettings());
    profile::testing::FailNthWrite(0, 0);
    EXPECT_EQ(ReadFileText(portable_ini()), "[Playback]\nShuffle=0\n");
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"Could not write " + portable_ini() + ": " + c.cause});
  }

  // The playback state is told the same way; a save that works tells nothing.
  Reports().clear();
  SetSettingsFilePathForTesting(dir_.file("gone/Sonderlane.ini"));
  EXPECT_FALSE(SavePlaybackState(false, {}, -1, 0));
  EXPECT_EQ(Reports(),
            std::vector<std::string>{"Could not write " + dir_.file("gone/Sonderlane.ini") +
                                     ": No such file or directory"});
  SetSettingsFilePathForTesting("");
  Reports().clear();
  EXPECT_TRUE(SaveSettings());
  EXPECT_TRUE(SavePlaybackState(false, {}, -1, 0));
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(HasLine(ReadFileText(portable_ini()), "Shuffle=1"));
}

// ---- Playback state ----

TEST_F(SettingsFile, PlaybackStateFollowsRememberState) {
  const std::vector<std::string> list = {"/m/a.mp3", "http://radio.example/live", "/m/c.ogg"};
  // RememberState off: an empty state is written and nothing is restored.
  LoadFrom("[Playlist]\nTrack0=/stale.mp3\n");
  ASSERT_TRUE(SavePlaybackState(false, list, 2, 61.237));
  std::string text = ReadFileText(portable_ini());
  for (const char* line : {"TrackCount=0", "LastFile=", "LastPosition=0", "CurrentTrack=0"})
    EXPECT_TRUE(HasLine(text, line)) << line;
  EXPECT_EQ(text.find("Track0="), std::string::npos);
  EXPECT_TRUE(RestorePlaybackState(false).entries.empty());

  // RememberState on: playlist, index and position come back.
  ASSERT_TRUE(SavePlaybackState(true, list, 2, 61.237));
  text = ReadFileText(portable_ini());
  for (const char* line : {"TrackCount=3", "Track1=http://radio.example/live", "CurrentTrack=2",
                           "LastFile=/m/c.ogg", "LastPosition=61.24"})
    EXPECT_TRUE(HasLine(text, line)) << line;
  EXPECT_TRUE(RestorePlaybackState(false).entries.empty());
  RestoredPlayback r = RestorePlaybackState(true);
  EXPECT_EQ(r.entries, list);
  EXPECT_EQ(r.current, 2);
  EXPECT_DOUBLE_EQ(r.position_seconds, 61.24);

  // No current entry: LastFile empty, position 0.
  ASSERT_TRUE(SavePlaybackState(true, list, -1, 12.0));
  text = ReadFileText(portable_ini());
  EXPECT_TRUE(HasLine(text, "CurrentTrack=-1"));
  EXPECT_TRUE(HasLine(text, "LastFile="));
  EXPECT_EQ(RestorePlaybackState(true).current, 0);
}

TEST_F(SettingsFile, RestoreReadsWhatAHandEditedStateHolds) {
  struct Case {
    const char* what;
    const char* state;
    std::vector<std::string> entries;
    int current;
    double position;
  } cases[] = {
      {"empty Track1 skipped, CurrentTrack=5 selects 0",
       "[State]\nTrackCount=3\nCurrentTrack=5\nLastPosition=9\n[Playlist]\nTrack0=/"
       "a\nTrack1=\nTrack2=/c\n",
       {"/a", "/c"},
       0,
       9},
      {"negative CurrentTrack selects 0",
       "[State]\nTrackCount=2\nCurrentTrack=-1\n[Playlist]\nTrack0=/a\nTrack1=/b\n",
       {"/a", "/b"},
       0,
       0},
      {"tracks at or beyond TrackCount ignored, order by index",
       "[State]\nTrackCount=2\nCurrentTrack=1\n[Playlist]\nTrack2=/z\nTrack1=/b\nTRACK0=/"
       "a\nTrack01=/bad\n",
       {"/a", "/b"},
       1,
       0},
      {"a huge TrackCount costs nothing",
       "[State]\nTrackCount=2000000000\n[Playlist]\nTrack0=/a\n",
       {"/a"},
       0,
       0},
      {"no playlist: the last file alone",
       "[State]\nTrackCount=0\nLastFile=http://radio.example/live\nLastPosition=33.5\n",
       {"http://radio.example/live"},
       0,
       33.5},
      {"playlist entries all empty: the last file",
       "[State]\nTrackCount=1\nLastFile=/l\n[Playlist]\nTrack0=\n",
       {"/l"},
       0,
       0},
      {"nothing stored", "[State]\nTrackCount=0\nLastFile=\n", {}, -1, 0},
      {"no state at all", "", {}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFrom(c.state);
    RestoredPlayback r = RestorePlaybackState(true);
    EXPECT_EQ(r.entries, c.entries);
    EXPECT_EQ(r.current, c.current);
    EXPECT_DOUBLE_EQ(r.position_seconds, c.position);
  }
}

// ---- Recent files ----

TEST_F(SettingsFile, RecentFilesMenuEntries) {
  auto empty = BuildRecentFilesMenu({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].label, "(Empty)");
  EXPECT_FALSE(empty[0].enabled);

  std::vector<std::string> files;
  for (char c = 'a'; c <= 'l'; ++c) files.push_back(std::string("/music/") + c + ".mp3");
  files[1] = "C:\\Music\\b.mp3";
  files[2] = "Rock & Roll.ogg";
  auto items = BuildRecentFilesMenu(files);
  ASSERT_EQ(items.size(), 10u);
  const char* labels[] = {"&1 a.mp3", "&2 b.mp3", "&3 Rock && Roll.ogg",
                          "&4 d.mp3", "&5 e.mp3", "&6 f.mp3",
                          "&7 g.mp3", "&8 h.mp3", "&9 i.mp3",
                          "&0 j.mp3"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(items[static_cast<size_t>(i)].command_id, 6000 + i);
    EXPECT_EQ(items[static_cast<size_t>(i)].label, labels[i]);
    EXPECT_TRUE(items[static_cast<size_t>(i)].enabled);
  }
}

}  // namespace

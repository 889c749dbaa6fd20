// CUE sheets in the playlist: sheets written the way popular rippers write them, found beside
// their audio files (wrong extensions, Windows paths, Windows-1252 names), expanded wherever a
// sheet is opened, scanned or listed, named by their titles, offered as chapters of their file,
// and played as ranges of it on the no-sound device, seeking past a track's end into the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio.h"
#include "chapters.h"
#include "cue_tracks.h"
#include "effect_settings.h"
#include "engine.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "playlist_commands.h"
#include "playlist_files.h"
#include "recording_shell.h"
#include "settings_file.h"
#include "tempo.h"
#include "transport.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

// Exact Audio Copy's image sheet: REM lines, pre-gaps, and the name of the WAVE file it ripped
// to, which the user then encoded to FLAC.
const char* const kAlbumSheet =
    "REM GENRE Classical\r\n"
    "REM DATE 2001\r\n"
    "REM COMMENT \"ExactAudioCopy v1.6\"\r\n"
    "PERFORMER \"The Band\"\r\n"
    "TITLE \"First Album\"\r\n"
    "FILE \"Album.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"One\"\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Two\"\r\n"
    "    PERFORMER \"Guest\"\r\n"
    "    INDEX 00 00:00:60\r\n"
    "    INDEX 01 00:01:00\r\n"
    "  TRACK 03 AUDIO\r\n"
    "    INDEX 01 00:02:00\r\n";

class CueTracksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const std::string name : {"Album.flac", "Caf\xC3\xA9.flac", "image.wav", "m1.wav", "m2.wav"}) {
      const bool flac = name.ends_with(".flac");
      ASSERT_TRUE(testsupport::MakeSine(dir_->file(name), 440, 3.0, 44100, 2,
                                        flac ? "-c:a flac" : "-c:a pcm_s16le"));
    }
    testsupport::WriteFileBytes(dir_->file("Album.cue"), kAlbumSheet);
    // An older Windows ripper: Windows-1252 text, the ripped file's full Windows path.
    testsupport::WriteFileBytes(dir_->file("cafe.cue"),
                                "TITLE \"Caf\xE9 Songs\"\r\nFILE \"C:\\Rips\\Caf\xE9.wav\" WAVE\r\n"
                                "TRACK 01 AUDIO\r\nTITLE \"Cr\xE8me\"\r\nINDEX 01 00:00:00\r\n"
                                "TRACK 02 AUDIO\r\nTITLE \"Br\xFBl\xE9\x65\"\r\nINDEX 01 00:01:30\r\n");
    // A sheet naming an image file that was renamed: its own name finds the audio.
    testsupport::WriteFileBytes(dir_->file("image.cue"),
                                "FILE CDImage.ape WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // One file per track, the gap kept at the end of the file before.
    testsupport::WriteFileBytes(dir_->file("multi.cue"),
                                "FILE \"m1.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"A\"\n"
                                "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"B\"\n"
                                "    INDEX 00 00:02:00\nFILE \"m2.wav\" WAVE\n    INDEX 01 00:00:00\n");
    testsupport::WriteFileBytes(dir_->file("broken.cue"), "this is not a sheet\n");
    testsupport::WriteFileBytes(dir_->file("lost.cue"),
                                "FILE \"gone.wav\" WAVE\nFILE \"gone2.wav\" WAVE\nTRACK 01 AUDIO\n"
                                "INDEX 01 00:00:00\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string F(const std::string& name) { return dir_->file(name); }
  static TempDir* dir_;
};
TempDir* CueTracksTest::dir_ = nullptr;

TEST_F(CueTracksTest, EntryNames) {
  struct Case {
    const char* entry;
    const char* sheet;  // nullptr: not a track entry
    int number;
  } cases[] = {
      {"/m/Album.cue#1", "/m/Album.cue", 1},
      {"/m/Album.CUE#12", "/m/Album.CUE", 12},
      {"/m/a#b.cue#999", "/m/a#b.cue", 999},
      {"rel.cue#7", "rel.cue", 7},
      {"/m/Album.cue#0", nullptr, 0},
      {"/m/Album.cue#1000", nullptr, 0},
      {"/m/Album.cue#", nullptr, 0},
      {"/m/Album.cue#1a", nullptr, 0},
      {"/m/Album.flac#1", nullptr, 0},
      {"/m/Album.cue", nullptr, 0},
      {"/m/.cue#1", nullptr, 0},
  };
  for (const Case& c : cases) {
    const auto name = playback::ParseCueEntry(c.entry);
    if (!c.sheet) {
      EXPECT_FALSE(name) << c.entry;
      continue;
    }
    ASSERT_TRUE(name) << c.entry;
    EXPECT_EQ(name->sheet, c.sheet);
    EXPECT_EQ(name->number, c.number);
    EXPECT_EQ(playback::CueEntry(name->sheet, name->number), c.entry);
  }
}

TEST_F(CueTracksTest, SheetsFindTheirAudioAndGiveEachTrackItsRange) {
  auto two = playback::LookUpCueTrack(F("Album.cue") + "#2");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->audio_path, F("Album.flac"));  // "Album.wav" as the ripper named it
  EXPECT_EQ(two->title, "Two");
  EXPECT_EQ(two->performer, "Guest");
  EXPECT_EQ(two->album, "First Album");
  EXPECT_DOUBLE_EQ(two->start, 1.0);
  EXPECT_DOUBLE_EQ(two->end, 2.0);
  auto one = playback::LookUpCueTrack(F("Album.cue") + "#1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->performer, "The Band");  // the album's
  EXPECT_DOUBLE_EQ(one->end, 1.0);        // the pre-gap of track 2 closes track 1
  auto three = playback::LookUpCueTrack(F("Album.cue") + "#3");
  ASSERT_TRUE(three);
  EXPECT_DOUBLE_EQ(three->end, -1);  // to the end of the file

  auto cafe = playback::LookUpCueTrack(F("cafe.cue") + "#2");
  ASSERT_TRUE(cafe);
  EXPECT_EQ(cafe->audio_path, F("Caf\xC3\xA9.flac"));
  EXPECT_EQ(cafe->title, "Br\xC3\xBBl\xC3\xA9" "e");
  EXPECT_DOUBLE_EQ(cafe->start, 1.4);
  EXPECT_EQ(playback::LookUpCueTrack(F("image.cue") + "#1")->audio_path, F("image.wav"));
  auto b = playback::LookUpCueTrack(F("multi.cue") + "#2");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->audio_path, F("m2.wav"));
  EXPECT_DOUBLE_EQ(b->start, 0);

  EXPECT_FALSE(playback::LookUpCueTrack(F("Album.cue") + "#4"));
  EXPECT_FALSE(playback::LookUpCueTrack(F("missing.cue") + "#1"));
  auto lost = playback::LookUpCueTrack(F("lost.cue") + "#1");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->audio_path, "");

  // An edited sheet is read again.
  TempDir edit;
  const std::string sheet = edit.file("s.cue");
  ASSERT_TRUE(testsupport::MakeSine(edit.file("s.wav"), 440, 1.0));
  testsupport::WriteFileBytes(sheet, "FILE s.wav WAVE\nTRACK 01 AUDIO\nTITLE Old\nINDEX 01 00:00:00\n");
  EXPECT_EQ(playback::LookUpCueTrack(sheet + "#1")->title, "Old");
  testsupport::WriteFileBytes(sheet, "FILE s.wav WAVE\nTRACK 01 AUDIO\nTITLE Newer\nINDEX 01 00:00:00\n");
  EXPECT_EQ(playback::LookUpCueTrack(sheet + "#1")->title, "Newer");
}

TEST_F(CueTracksTest, SheetsBecomeTheirTracksWhereverTheyAreOpened) {
  const std::string album = F("Album.cue");
  const std::vector<std::string> tracks = {album + "#1", album + "#2", album + "#3"};
  std::vector<std::string> list;
  playback::AppendOpenedPath(album, list);
  EXPECT_EQ(list, tracks);
  EXPECT_EQ(playback::ReadPlaylistFile(F("broken.cue")), std::vector<std::string>{F("broken.cue")});

  // A playlist naming the sheet, and one of its tracks as a saved playlist holds it.
  testsupport::WriteFileBytes(F("list.m3u"), "#EXTM3U\nAlbum.cue\nAlbum.cue#2\n");
  std::vector<std::string> want = tracks;
  want.push_back(album + "#2");
  EXPECT_EQ(playback::ReadPlaylistFile(F("list.m3u")), want);
  EXPECT_EQ(playback::EntriesFromPastedText(album + "\n"), tracks);
  EXPECT_EQ(playback::EntriesFromPastedFiles({album}), tracks);

  // Opening one track (from the command line) loads the sheet, at that track.
  EXPECT_EQ(playback::LoadFolderOf(album + "#2", list), 1);
  EXPECT_EQ(list, tracks);
  EXPECT_EQ(playback::LoadFolderOf(album, list), 0);
  EXPECT_EQ(list, tracks);
}

// A folder scan puts a sheet's tracks where the one file it describes stands; a sheet of
// several files leaves them as they are.
TEST_F(CueTracksTest, FolderScansTakeTracksForTheFileASheetDescribes) {
  TempDir folder;
  for (const char* name : {"a.mp3", "Book.m4b", "c1.wav", "c2.wav", "z.ogg"}) {
    ASSERT_TRUE(testsupport::MakeSine(folder.file(name), 440, 0.5, 8000, 1));
  }
  testsupport::WriteFileBytes(folder.file("Book.cue"),
                              "FILE \"Book.m4b\" MP4\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nINDEX 01 00:00:20\n");
  testsupport::WriteFileBytes(folder.file("cd.cue"),
                              "FILE c1.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "FILE c2.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
  const std::string book = folder.file("Book.cue");
  const std::vector<std::string> want = {folder.file("a.mp3"), book + "#1", book + "#2",
                                         folder.file("c1.wav"), folder.file("c2.wav"),
                                         folder.file("z.ogg")};
  std::vector<std::string> list;
  playback::ScanFolder(folder.path().string(), list);
  EXPECT_EQ(list, want);
  // Opening the described file loads its folder at the sheet's first track.
  EXPECT_EQ(playback::LoadFolderOf(folder.file("Book.m4b"), list), 1);
  EXPECT_EQ(list, want);
  EXPECT_EQ(playback::LoadFolderOf(folder.file("z.ogg"), list), 5);
}

TEST_F(CueTracksTest, TracksAreNamedByTheSheetAndOfferedAsChapters) {
  const std::string album = F("Album.cue");
  EXPECT_EQ(playback::FileNameOf(album + "#1"), "The Band - One");
  EXPECT_EQ(playback::FileNameOf(album + "#2"), "Guest - Two");
  EXPECT_EQ(playback::PlaylistDisplayName(album + "#3"), "Album.cue, Track 3");
  EXPECT_EQ(playback::FileNameOf(F("cafe.cue") + "#1"), "Cr\xC3\xA8me");
  EXPECT_EQ(playback::FileNameOf(album + "#9"), "Album.cue, Track 9");
  EXPECT_EQ(playback::FileNameOf(F("Album.flac")), "Album.flac");

  const std::vector<tags::Chapter> chapters = playback::SidecarCueChapters(F("Album.flac"));
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[1].title, "Two");
  EXPECT_DOUBLE_EQ(chapters[1].start, 1.0);
  EXPECT_EQ(chapters[2].title, "Track 3");
  // A sheet of another name describing the file does not make chapters; nor does one of two files.
  EXPECT_TRUE(playback::SidecarCueChapters(F("Caf\xC3\xA9.flac")).empty());
  EXPECT_TRUE(playback::SidecarCueChapters(F("m1.wav")).empty());
}

class CuePlaybackTest : public CueTracksTest {
 protected:
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(F("Sonderlane.ini"));
    UseSettingsGroups({playback::PlaybackSettingsGroup()});
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    playback::SetItemListener([this](const playback::ItemEvent& e) {
      if (e.kind == playback::ItemEvent::Kind::Started) started_.push_back(playback::FileNameOf(e.entry));
    });
  }
  void TearDown() override {
    playback::SetItemListener({});
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    UseSettingsGroups({});
    SetSettingsFilePathForTesting("");
  }
  static effects::TempoProcessor* Tp() { return effects::CurrentTempoProcessor(); }
  RecordingShell shell_;
  std::vector<std::string> started_;
};

TEST_F(CuePlaybackTest, ATrackPlaysAsItsRangeAndSeekingPastItsEndGoesOn) {
  const std::string album = F("Album.cue");
  playback::ReplacePlaylist({album + "#1", album + "#2", album + "#3"});
  playback::PlayItem(1, true);
  ASSERT_NE(playback::Player().output, 0u);
  EXPECT_NEAR(Tp()->GetLengthSeconds(), 1.0, 1e-6);
  EXPECT_LT(Tp()->GetPositionSeconds(), 0.1);
  // The file's own tag chapters do not apply; it has none and no other sheet describes a track.
  EXPECT_TRUE(playback::Chapters().empty());

  // Seeking past the end of the track goes on into the next one, without a new open.
  const audio::HSTREAM output = playback::Player().output;
  playback::SeekAbsolute(5.0);
  ASSERT_TRUE(shell_.RunTasksUntil([] { return playback::ThePlaylist().current == 2; }, 3000));
  EXPECT_EQ(playback::Player().output, output);
  EXPECT_EQ(started_, (std::vector<std::string>{"Guest - Two", "Album.cue, Track 3"}));
  // The last track runs to the end of the file.
  EXPECT_NEAR(Tp()->GetLengthSeconds(), 1.0, 1e-6);

  // The whole file plays with its sheet's tracks as chapters.
  playback::ReplacePlaylist({F("Album.flac")});
  playback::PlayItem(0, true);
  ASSERT_EQ(playback::Chapters().size(), 3u);
  EXPECT_EQ(playback::Chapters()[1].title, "Two");
}

TEST_F(CuePlaybackTest, ATrackWhoseAudioIsMissingFailsAsThatFile) {
  const playback::OpenResult r = playback::OpenMedia(F("lost.cue") + "#1");
  EXPECT_EQ(r.error, playback::OpenError::File);
  EXPECT_EQ(r.code, audio::ERROR_FILEOPEN);
}

}  // namespace

// Moving through the playlist on the no-sound device: unplayable entries are skipped, previous
// restarts after 3 seconds, repeat and shuffle choose the next item, the end of the list stops.
#include <gtest/gtest.h>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "log_capture.h"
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

namespace {

class PlaylistTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      ASSERT_TRUE(testsupport::MakeSine(dir_->file(name), 440, 10.0, 8000, 1, "-c:a pcm_s16le"));
    }
    testsupport::WriteFileBytes(dir_->file("broken.mp3"), "not audio at all");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(dir_->file("Sonderlane.ini"));
    UseSettingsGroups({playback::PlaybackSettingsGroup()});  // what the repeat cycle saves
    ASSERT_TRUE(audio::Init(0, 44100, 0));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    UseSettingsGroups({});
    SetSettingsFilePathForTesting("");
  }
  static std::string F(const char* name) { return dir_->file(name); }
  static std::string Playing() {
    const playback::Playlist& pl = playback::ThePlaylist();
    return pl.HasCurrent() ? playback::FileNameOf(pl.entries[pl.current]) : std::string();
  }

  static TempDir* dir_;
  RecordingShell shell_;
};
TempDir* PlaylistTest::dir_ = nullptr;

TEST_F(PlaylistTest, UnplayableEntriesAreSkippedSilently) {
  testsupport::LogCapture log;
  playback::ReplacePlaylist({F("broken.mp3"), F("missing.ogg"), F("broken.mp3"), F("b.wav"), F("c.wav")});
  EXPECT_EQ(playback::ThePlaylist().current, -1);
  playback::PlayItem(0, true);
  EXPECT_EQ(Playing(), "b.wav");
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PLAYING);
  EXPECT_TRUE(shell_.boxes.empty());
  EXPECT_EQ(playback::Settings().RecentFiles.front(), F("b.wav"));
  // Only the log tells of the skipped entries.
  const std::string broken = "[PLAY] Cannot open " + F("broken.mp3") +
                             ": the decoder refused the file (audio error 41: Unsupported file "
                             "format.); skipped unheard in a list of 5";
  EXPECT_EQ(log.Find({"Cannot open " + F("broken.mp3")}), broken + "\n" + broken);
  EXPECT_NE(log.Find({"Cannot open " + F("missing.ogg"), "(audio error 2"}), "");
  EXPECT_EQ(log.Find({"Nothing played"}), "");
  // Nothing playable from the start index to the end: the index stays on the last try.
  playback::ReplacePlaylist({F("a.wav"), F("broken.mp3"), F("missing.ogg")});
  playback::PlayItem(1, true);
  EXPECT_EQ(playback::ThePlaylist().current, 2);
  EXPECT_EQ(playback::Player().output, 0u);
  EXPECT_EQ(log.Find({"Nothing played"}),
            "[PLAY] Nothing played: none of the 2 entries tried from entry 2 of 3 could be opened");
}

TEST_F(PlaylistTest, PreviousRestartsAfterThreeSeconds) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
  playback::PlayItem(1, true);
  effects::CurrentTempoProcessor()->SetPositionSeconds(4.0);
  playback::PreviousTrack();
  EXPECT_EQ(Playing(), "b.wav");
  EXPECT_LT(playback::GetPosition(), 1.0);
  effects::CurrentTempoProcessor()->SetPositionSeconds(2.0);
  playback::PreviousTrack();
  EXPECT_EQ(Playing(), "a.wav");
  playback::PreviousTrack();  // at the first entry it starts it again
  EXPECT_EQ(Playing(), "a.wav");
}

TEST_F(PlaylistTest, PreviousStepsBackPastEntriesThatCannotBeOpened) {
  // Moving forward over a missing file and back again: each step lands on a playable entry, and
  // Previous never falls forward onto the entry it left.
  playback::ReplacePlaylist({F("a.wav"), F("missing.ogg"), F("broken.mp3"), F("c.wav")});
  playback::PlayItem(3, true);
  playback::PreviousTrack();
  EXPECT_EQ(Playing(), "a.wav");
  playback::NextTrack(true);
  EXPECT_EQ(Playing(), "c.wav");
  // Nothing playable before: the first entry is the last try, and nothing plays.
  playback::ReplacePlaylist({F("missing.ogg"), F("c.wav")});
  playback::PlayItem(1, true);
  playback::PreviousTrack();
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  EXPECT_EQ(playback::Player().output, 0u);
  EXPECT_TRUE(shell_.boxes.empty());
}

TEST_F(PlaylistTest, MovingThroughAnEmptyListSaysSo) {
  for (void (*move)() : {+[] { playback::NextTrack(true); }, +[] { playback::PreviousTrack(); },
                         +[] { playback::PlayCommand(); }, +[] { playback::TogglePlayPause(); }}) {
    shell_.spoken.clear();
    move();
    EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Playlist is empty."});
  }
}

TEST_F(PlaylistTest, NextFollowsRepeatAndShuffle) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav"), F("c.wav")});
  playback::PlayItem(0, true);
  playback::NextTrack(true);
  EXPECT_EQ(Playing(), "b.wav");
  playback::Settings().RepeatMode = 1;  // repeat track
  playback::NextTrack(true);
  EXPECT_EQ(Playing(), "b.wav");
  playback::Settings().RepeatMode = 2;  // repeat all wraps around
  playback::PlayItem(2, true);
  playback::NextTrack(true);
  EXPECT_EQ(Playing(), "a.wav");
  playback::Settings().RepeatMode = 0;
  playback::Settings().Shuffle = true;
  for (int i = 0; i < 10; ++i) {
    std::string before = Playing();
    playback::NextTrack(true);
    EXPECT_NE(Playing(), before);
  }
  // Shuffle with one entry plays it again.
  playback::ReplacePlaylist({F("c.wav")});
  playback::PlayItem(0, true);
  playback::NextTrack(true);
  EXPECT_EQ(Playing(), "c.wav");
}

TEST_F(PlaylistTest, EndOfListStopsAndPausedLoading) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
  playback::PlayItem(0, true);
  playback::OnNextTrackCommand(1);  // auto-advance and repeat off: the next item is loaded paused
  EXPECT_EQ(Playing(), "b.wav");
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PAUSED);
  EXPECT_LT(playback::GetPosition(), 0.01);
  audio::ChannelPlay(playback::Player().output, false);
  playback::OnNextTrackCommand(0);  // past the end without repeat-all: stop, loaded at the start
  EXPECT_EQ(Playing(), "b.wav");
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_STOPPED);
  EXPECT_LT(playback::GetPosition(), 0.01);
}

TEST_F(PlaylistTest, SeekTracksStaysInTheList) {
  playback::ReplacePlaylist({F("a.wav"), F("b.wav"), F("c.wav")});
  playback::PlayItem(1, true);
  playback::SeekTracks(5);
  EXPECT_EQ(Playing(), "c.wav");
  playback::SeekTracks(-10);
  EXPECT_EQ(Playing(), "a.wav");
}

TEST_F(PlaylistTest, RepeatCycleSpeaksAndSaves) {
  for (const char* expected : {"Repeat track", "Repeat all", "Repeat off"}) {
    playback::CycleRepeat();
    EXPECT_EQ(shell_.spoken.back(), expected);
  }
  EXPECT_NE(testsupport::ReadFileText(dir_->file("Sonderlane.ini")).find("RepeatMode=0"),
            std::string::npos);
}

TEST(FormatClock, Texts) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59.9, "0:59"}, {-5, "0:00"}, {3599, "59:59"}, {3725, "1:02:05"}};
  for (auto& c : cases) EXPECT_EQ(playback::FormatClock(c.seconds), c.text) << c.seconds;
}

TEST_F(PlaylistTest, TheItemListenerHearsStartsAndTheEndOfWhatPlayed) {
  std::vector<playback::ItemEvent> events;
  playback::SetItemListener([&](const playback::ItemEvent& e) { events.push_back(e); });
  playback::ReplacePlaylist({F("broken.mp3"), F("a.wav"), F("b.wav")});
  playback::PlayItem(0, true);  // the broken entry is skipped: only a.wav started
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, playback::ItemEvent::Kind::Started);
  EXPECT_EQ(events[0].entry, F("a.wav"));

  // The window's handling of the end: the listener first, then the next item.
  effects::CurrentTempoProcessor()->SetPositionSeconds(9.8);
  ASSERT_TRUE(shell_.WaitMessage(shell::kOutputEnded, 5000));
  const long ended = shell_.last_wparam[shell::kOutputEnded];
  ASSERT_TRUE(playback::NoteOutputEnded(ended));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, playback::ItemEvent::Kind::PlayedToEnd);
  EXPECT_EQ(events[1].entry, F("a.wav"));
  EXPECT_NEAR(events[1].length, 10.0, 0.05);
  EXPECT_GE(events[1].position, 0.9 * events[1].length);
  playback::OnNextTrackCommand(playback::NextTrackParamAtEnd());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].entry, F("b.wav"));
  // The same end handled again, as when the user pressed Next before the window took it: b.wav
  // has not ended, so nothing is told and the window does not move on.
  EXPECT_FALSE(playback::NoteOutputEnded(ended));
  EXPECT_EQ(events.size(), 3u);

  // Nothing loaded: nothing to tell.
  playback::ShutdownAudioEngine();
  playback::ResetPlaybackForTesting();
  playback::SetItemListener([&](const playback::ItemEvent& e) { events.push_back(e); });
  EXPECT_FALSE(playback::NoteOutputEnded(ended));
  EXPECT_EQ(events.size(), 3u);
}

}  // namespace

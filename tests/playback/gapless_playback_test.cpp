// Gapless playback through the playlist on the no-sound device: the next item goes on from the
// same output with no open in between, is announced and told to the item listener as a start
// would be; the end-of-track rules decide what follows, and a next item that cannot join plays
// after its usual open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "gapless.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "settings_file.h"
#include "tempo.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

class GaplessPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
      ASSERT_TRUE(testsupport::MakeSine(dir_->file(name), 440, 1.0, 44100, 2, "-c:a pcm_s16le"));
    }
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("phone.wav"), 440, 1.0, 8000, 1, "-c:a pcm_s16le"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(dir_->file("Sonderlane.ini"));
    UseSettingsGroups({playback::PlaybackSettingsGroup()});
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    playback::SetItemListener([this](const playback::ItemEvent& e) {
      events_.push_back((e.kind == playback::ItemEvent::Kind::Started ? "start " : "end ") +
                        playback::FileNameOf(e.entry));
    });
  }
  void TearDown() override {
    playback::SetItemListener({});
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
  // Runs the window's part until the output ended (told as the window tells it) or `done`.
  template <typename Done>
  bool RunUntil(Done done, int ms = 5000) {
    return shell_.RunTasksUntil([&] { return done() || Ended(); }, ms);
  }
  bool Ended() { return shell_.WaitMessage(shell::kOutputEnded, 0); }

  static TempDir* dir_;
  RecordingShell shell_;
  std::vector<std::string> events_;
};
TempDir* GaplessPlaybackTest::dir_ = nullptr;

TEST_F(GaplessPlaybackTest, AnAlbumPlaysOnFromOneOutputAndEachTrackIsAnnounced) {
  playback::Settings().SpeechTrackChange = true;
  playback::ReplacePlaylist({F("one.wav"), F("two.wav"), F("three.wav")});
  playback::PlayItem(0, true);
  const audio::HSTREAM output = playback::Player().output;
  ASSERT_NE(output, 0u);
  ASSERT_TRUE(RunUntil([] { return Playing() == "three.wav"; }, 4000));
  EXPECT_FALSE(Ended()) << "the output went on into the next items";
  EXPECT_EQ(playback::Player().output, output);
  EXPECT_EQ(events_, (std::vector<std::string>{"start one.wav", "end one.wav", "start two.wav",
                                               "end two.wav", "start three.wav"}));
  EXPECT_EQ(shell_.spoken, (std::vector<std::string>{"one.wav", "two.wav", "three.wav"}));
  // What plays now is described by the last part: its position counts from its start.
  EXPECT_LT(effects::CurrentTempoProcessor()->GetPositionSeconds(), 0.9);
  EXPECT_NEAR(effects::CurrentTempoProcessor()->GetLengthSeconds(), 1.0, 0.01);
  // The last item ends the output, and the end of the list stops as it always has.
  ASSERT_TRUE(shell_.RunTasksUntil([&] { return Ended(); }, 3000));
  ASSERT_TRUE(playback::NoteOutputEnded(shell_.last_wparam[shell::kOutputEnded]));
  playback::OnNextTrackCommand(playback::NextTrackParamAtEnd());
  EXPECT_EQ(events_.back(), "end three.wav");
  EXPECT_NE(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PLAYING);
}

// The end-of-track rules decide what is queued: repeat track joins the item to itself, repeat
// all joins the last to the first; auto-advance off and the end of the list queue nothing.
TEST_F(GaplessPlaybackTest, TheEndOfTrackRulesChooseWhatFollows) {
  struct Case {
    const char* name;
    int repeat;
    bool auto_advance;
    int start;
    const char* then;  // what plays next without an open, or "" when the output ends
  };
  const Case cases[] = {
      {"next", 0, true, 0, "two.wav"},
      {"repeat track", 1, true, 1, "two.wav"},
      {"repeat all at the end", 2, true, 2, "one.wav"},
      {"end of the list", 0, true, 2, ""},
      {"auto-advance off", 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.ClearMessages();
    events_.clear();
    playback::Settings().RepeatMode = c.repeat;
    playback::Settings().AutoAdvance = c.auto_advance;
    playback::ReplacePlaylist({F("one.wav"), F("two.wav"), F("three.wav")});
    playback::PlayItem(c.start, true);
    ASSERT_TRUE(RunUntil([&] { return events_.size() >= 3; }, 4000));
    if (*c.then) {
      EXPECT_FALSE(Ended());
      EXPECT_EQ(Playing(), c.then);
      EXPECT_EQ(events_[2], std::string("start ") + c.then);
    } else {
      EXPECT_TRUE(Ended());
      EXPECT_EQ(events_.size(), 1u);
    }
  }
}

// A queued item that is no longer the next (the list was reordered) is taken back and the new
// next item queued in its place; one of another sample format is not joined, and opens as usual
// once the output has ended.
TEST_F(GaplessPlaybackTest, WhatCannotOrShouldNotJoinIsNotJoined) {
  playback::ReplacePlaylist({F("one.wav"), F("two.wav"), F("three.wav")});
  playback::PlayItem(0, true);
  std::swap(playback::ThePlaylist().entries[1], playback::ThePlaylist().entries[2]);
  playback::PrepareNextItem();
  ASSERT_TRUE(RunUntil([] { return playback::ThePlaylist().current == 1; }, 4000));
  EXPECT_EQ(Playing(), "three.wav");
  EXPECT_FALSE(Ended());

  shell_.ClearMessages();
  events_.clear();
  playback::ReplacePlaylist({F("one.wav"), F("phone.wav")});
  playback::PlayItem(0, true);
  ASSERT_TRUE(RunUntil([] { return false; }, 4000) || Ended());
  ASSERT_TRUE(Ended()) << "a part of another rate ends the output first";
  EXPECT_EQ(Playing(), "one.wav");
  ASSERT_TRUE(playback::NoteOutputEnded(shell_.last_wparam[shell::kOutputEnded]));
  playback::OnNextTrackCommand(playback::NextTrackParamAtEnd());
  EXPECT_EQ(Playing(), "phone.wav");
  EXPECT_EQ(audio::ChannelIsActive(playback::Player().output), audio::ACTIVE_PLAYING);
}

}  // namespace

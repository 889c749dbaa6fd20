// Transport and chapters on the no-sound device: play/pause/stop, rewind on pause, volume,
// seek units and their cycling, Jump to Time parsing, chapter navigation and chapter tags.
#include <gtest/gtest.h>

#include "audio.h"
#include "chapters.h"
#include "effect_settings.h"
#include "engine.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tempo.h"
#include "seek_units.h"
#include "transport.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

// Each test starts from default playback and effect settings with a fresh audio output at 44100
// Hz, and ends by shutting the engine down before playback state is reset; the media files are
// made once for the whole suite and shared.
class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Owned by the suite: created here and deleted in TearDownTestSuite, so every test sees the
    // same files.
    dir_ = new TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("long.wav"), 440, 180.0, 8000, 1, "-c:a pcm_s16le"));
    // Ogg Vorbis with chapters at 0, 60 and 120 s.
    ASSERT_TRUE(testsupport::MakeSine(
        dir_->file("chapters.ogg"), 440, 150.0, 8000, 1,
        "-c:a libvorbis -q:a 0 -metadata:s:a:0 CHAPTER001=00:00:00.000 -metadata:s:a:0 CHAPTER001NAME=Intro "
        "-metadata:s:a:0 CHAPTER002=00:01:00.000 -metadata:s:a:0 CHAPTER002NAME=Middle "
        "-metadata:s:a:0 CHAPTER003=00:02:00.000 -metadata:s:a:0 CHAPTER003NAME=End"));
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
  // Replaces the playlist with the one file and plays it; a zero output handle means it did not
  // open, and the test stops there.
  void Play(const char* name) {
    playback::ReplacePlaylist({dir_->file(name)});
    playback::PlayItem(0, true);
    ASSERT_NE(playback::Player().output, 0u);
  }
  static audio::DWORD State() { return audio::ChannelIsActive(playback::Player().output); }
  // Empty when nothing has been spoken yet, so tests can compare before any speech.
  std::string LastSpoken() { return shell_.spoken.empty() ? std::string() : shell_.spoken.back(); }

  static TempDir* dir_;
  RecordingShell shell_;
};
TempDir* TransportTest::dir_ = nullptr;

TEST_F(TransportTest, PlayRestartsWhilePlayingAndResumesWhilePaused) {
  Play("long.wav");
  playback::SeekAbsolute(30);
  playback::PauseCommand();
  EXPECT_EQ(State(), audio::ACTIVE_PAUSED);
  // Play while paused resumes from where it paused.
  playback::PlayCommand();
  EXPECT_EQ(State(), audio::ACTIVE_PLAYING);
  EXPECT_GE(playback::GetPosition(), 29.99);
  // Play while already playing restarts the item from near the start.
  playback::PlayCommand();
  EXPECT_LT(playback::GetPosition(), 1.0);
  playback::TogglePlayPause();
  EXPECT_EQ(State(), audio::ACTIVE_PAUSED);
  playback::StopCommand();
  EXPECT_EQ(State(), audio::ACTIVE_STOPPED);
  EXPECT_EQ(playback::GetPosition(), 0.0);
  playback::TogglePlayPause();
  EXPECT_EQ(State(), audio::ACTIVE_PLAYING);
}

TEST_F(TransportTest, RewindOnPauseAndClampedSeeks) {
  playback::Settings().RewindOnPauseMs = 2000;
  Play("long.wav");
  playback::SeekAbsolute(1.5);
  playback::PauseCommand();
  // Pausing at 1.5 s with a 2 s rewind would go below zero, so the position is clamped to 0.
  EXPECT_EQ(playback::GetPosition(), 0.0);
  playback::SeekAbsolute(500);
  // A seek past the 180 s end lands on the end.
  EXPECT_NEAR(playback::GetPosition(), 180.0, 0.01);
  playback::SeekAbsolute(100);
  playback::SeekRelative(-1000);
  EXPECT_EQ(playback::GetPosition(), 0.0);
}

TEST_F(TransportTest, VolumeIsCappedAndSpoken) {
  effects::StoreEffectValue(effects::kVolume, 0.98f);
  playback::Settings().VolumeStep = 0.05f;
  playback::VolumeUp();
  // 0.98 plus the 0.05 step gives 1.03, capped at 100% while amplifying is off; with it on, 100
  // steps stop at 4.0.
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kVolume), 1.0f);
  EXPECT_EQ(LastSpoken(), "Volume 100%");
  effects::Settings().AllowAmplify = true;
  for (int i = 0; i < 100; ++i) playback::VolumeUp();
  EXPECT_FLOAT_EQ(effects::EffectValue(effects::kVolume), 4.0f);
  EXPECT_EQ(LastSpoken(), "Volume 400%");
  // A negative volume is clamped to 0.
  playback::SetVolume(-1);
  EXPECT_EQ(LastSpoken(), "Volume 0%");
  playback::ToggleMute();
  EXPECT_EQ(LastSpoken(), "Muted");
  playback::ToggleMute();
  EXPECT_EQ(LastSpoken(), "Unmuted");
}

TEST_F(TransportTest, TrackUnitsFallBackToTimeWithOneEntry) {
  Play("long.wav");
  playback::Settings().SeekUnits = {};
  playback::Settings().SeekUnits[10] = true;  // 5 tracks
  playback::Settings().CurrentSeek = 10;
  // One playlist entry leaves no track to move to, so the track unit falls back to a time unit.
  playback::SeekForward();
  // It plays on, so the position creeps (more under a sanitizer); a seek would have moved it.
  EXPECT_NEAR(playback::GetPosition(), 0.0, 0.5) << "no time unit is on: nothing happens";
  playback::Settings().SeekUnits[2] = true;   // 10 seconds
  playback::SeekForward();
  EXPECT_NEAR(playback::GetPosition(), 10.0, 0.3);
}

TEST_F(TransportTest, CyclingSeekUnits) {
  playback::Settings().SeekUnits = {};
  playback::Settings().SeekUnits[1] = true;  // only 5 seconds, no chapters
  for (int direction : {-1, +1}) {
    // With a single enabled unit, cycling either way stays on it.
    playback::CycleSeekUnit(direction);
    EXPECT_EQ(LastSpoken(), "5 seconds");
  }
  Play("chapters.ogg");
  playback::Settings().SeekUnits[0] = true;
  playback::Settings().CurrentSeek = 1;
  // With a chaptered file loaded, a chapter unit follows the time units; cycling does not wrap, so
  // the last step either way repeats the unit at that end.
  playback::CycleSeekUnit(+1);
  EXPECT_EQ(LastSpoken(), "1 chapter");
  playback::CycleSeekUnit(+1);
  EXPECT_EQ(LastSpoken(), "1 chapter");
  playback::CycleSeekUnit(-1);
  EXPECT_EQ(LastSpoken(), "5 seconds");
  playback::CycleSeekUnit(-1);
  EXPECT_EQ(LastSpoken(), "1 second");
  playback::CycleSeekUnit(-1);
  EXPECT_EQ(LastSpoken(), "1 second");
}

TEST_F(TransportTest, ChapterNavigation) {
  Play("chapters.ogg");
  std::vector<playback::Chapter> list = playback::Chapters();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].start, 60.0);
  EXPECT_EQ(list[1].title, "Middle");
  playback::Settings().CurrentSeek = 12;
  playback::SeekAbsolute(61);
  // From 61 s, just past Middle's start, backward goes to the chapter before; from 70 s it goes
  // back to the start of the current chapter.
  playback::SeekBackward();
  EXPECT_NEAR(playback::GetPosition(), 0.0, 0.05);
  EXPECT_EQ(LastSpoken(), "Chapter 1: Intro");
  playback::SeekAbsolute(70);
  playback::SeekBackward();
  EXPECT_NEAR(playback::GetPosition(), 60.0, 0.05);
  EXPECT_EQ(LastSpoken(), "Chapter 2: Middle");
  playback::SeekForward();
  EXPECT_NEAR(playback::GetPosition(), 120.0, 0.05);
  EXPECT_EQ(LastSpoken(), "Chapter 3: End");
  // Already in the last chapter, NextChapter reports false.
  EXPECT_FALSE(playback::NextChapter());
  playback::SeekAbsolute(1);
  // In the first chapter there is no chapter before, yet PreviousChapter returns true and speaks
  // Beginning.
  EXPECT_TRUE(playback::PreviousChapter());
  EXPECT_EQ(LastSpoken(), "Beginning");
}

// Chapters handed in before an open apply to that open only; the second open of the same file,
// which has no chapter tags, lists none.
TEST_F(TransportTest, ExternalChaptersSurviveExactlyOneOpen) {
  playback::SetExternalChapters({{0, "From the feed"}, {30, "Second"}});
  Play("long.wav");
  EXPECT_EQ(playback::Chapters().size(), 2u);
  Play("long.wav");
  EXPECT_TRUE(playback::Chapters().empty());
}

TEST(JumpToTime, Parsing) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {{"1:30", 90}, {"1:02:03", 3723}, {"75.5", 75.5}, {"abc", -1}, {"", -1}, {"1:30x", -1}};
  // Minutes:seconds, hours:minutes:seconds and plain seconds with a fraction parse; anything else,
  // trailing characters included, gives -1.
  for (auto& c : cases) EXPECT_EQ(playback::ParseJumpTime(c.text), c.seconds) << c.text;
}

// Builds a comment block as NUL-ended entries closed by one more NUL, the empty entry marking the
// end.
std::vector<char> Block(std::initializer_list<std::string> texts) {
  std::vector<char> b;
  for (const std::string& t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back('\0');
  }
  b.push_back('\0');
  return b;
}

TEST(ChapterTags, VorbisRules) {
  auto list = playback::VorbisChapters(Block({"TITLE=x", "chapter001name=Start", "CHAPTER002NAME=No time",
                                    "CHAPTER003=1:05.5", "CHAPTER000=00:00:09", "CHAPTER004=00:02:00.000"}));
  // TITLE is not a chapter key and the name key matches in lower case; 1:05.5 reads as 65.5 s, and
  // a timed chapter without a name is called by its number.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].start, 0.0);
  EXPECT_EQ(list[0].title, "Start");
  EXPECT_EQ(list[1].start, 65.5);
  EXPECT_EQ(list[1].title, "Chapter 3");
  EXPECT_EQ(list[2].start, 120.0);
}

TEST(ChapterTags, Id3v2ChapFramesFromTheCorpus) {
  std::string corpus = testsupport::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is not beside the project";
  // ID3v2.3 with three CHAP frames at 0, 1 and 2 s, titles in UTF-16 with a byte-order mark.
  auto bytes = testsupport::ReadFileBytes(corpus + "/tags/chapters.mp3");
  auto list = playback::Id3v2Chapters(bytes);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].start, 1.0);
  EXPECT_FALSE(list[0].title.empty());
  // Garbage never breaks the walk.
  for (std::size_t cut = 0; cut < std::min<std::size_t>(bytes.size(), 400); cut += 7) {
    // Each cut, taken every 7 bytes across the first 400, is parsed only to show the call returns;
    // its result is not checked.
    playback::Id3v2Chapters(std::vector<char>(bytes.begin(), bytes.begin() + cut));
  }
}

}  // namespace

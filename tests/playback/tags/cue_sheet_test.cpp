// CUE sheets as popular rippers and audiobook tools write them: time arithmetic, REM lines,
// pre-gaps, quoting, encodings, several files, damaged sheets.
#include <gtest/gtest.h>

#include <string>

#include "cue_sheet.h"

namespace {

using tags::CueSheet;
using tags::ParseCueSheet;
using tags::ParseCueTime;

TEST(CueTime, SeventyFiveFramesASecond) {
  struct Case {
    const char* text;
    std::int64_t frames;  // -1: not a time
  } cases[] = {
      {"00:00:00", 0},
      {"00:00:74", 74},
      {"00:01:00", 75},
      {"01:00:00", 4500},
      {"04:20:10", (4 * 60 + 20) * 75 + 10},
      {"120:59:74", (120 * 60 + 59) * 75 + 74},  // past 99 minutes: a long audiobook
      {"0:2:3", 2 * 75 + 3},
      {"00:00:75", -1},
      {"00:60:00", -1},
      {"00:00", -1},
      {"-1:00:00", -1},
      {"00:00:0a", -1},
      {"", -1},
      {"::", -1},
  };
  for (const Case& c : cases) {
    auto got = ParseCueTime(c.text);
    if (c.frames < 0) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, c.frames) << c.text;
    }
  }
  // One frame is 588 samples at 44.1 kHz, 640 at 48 kHz: whole samples at both rates.
  EXPECT_DOUBLE_EQ(tags::CueFramesToSeconds(75 * 3 + 15) * 44100, 3.2 * 44100);
}

// Exact Audio Copy's single-file image: REM lines, a CATALOG, INDEX 00 pre-gaps, flags.
TEST(CueSheet, ExactAudioCopyImage) {
  const CueSheet s = ParseCueSheet(
      "REM GENRE Jazz\r\n"
      "REM DATE 1959\r\n"
      "REM DISCID 6B0A4A08\r\n"
      "REM COMMENT \"ExactAudioCopy v1.6\"\r\n"
      "CATALOG 0074646093528\r\n"
      "PERFORMER \"Miles Davis\"\r\n"
      "TITLE \"Kind of Blue\"\r\n"
      "FILE \"Miles Davis - Kind of Blue.flac\" WAVE\r\n"
      "  TRACK 01 AUDIO\r\n"
      "    TITLE \"So What\"\r\n"
      "    PERFORMER \"Miles Davis\"\r\n"
      "    ISRC USSM15900113\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n"
      "    TITLE \"Freddie Freeloader\"\r\n"
      "    FLAGS DCP\r\n"
      "    INDEX 00 09:22:20\r\n"
      "    INDEX 01 09:25:00\r\n"
      "  TRACK 03 AUDIO\r\n"
      "    TITLE \"Blue in Green\"\r\n"
      "    INDEX 00 19:11:40\r\n"
      "    INDEX 01 19:13:37\r\n");
  EXPECT_EQ(s.title, "Kind of Blue");
  EXPECT_EQ(s.performer, "Miles Davis");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0], "Miles Davis - Kind of Blue.flac");
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[0].number, 1);
  EXPECT_EQ(s.tracks[0].title, "So What");
  EXPECT_EQ(s.tracks[0].performer, "Miles Davis");
  EXPECT_EQ(s.tracks[1].performer, "");  // the album's performer is the caller's fallback
  EXPECT_EQ(s.tracks[1].start, (9 * 60 + 25) * 75);
  EXPECT_EQ(s.tracks[2].start, (19 * 60 + 13) * 75 + 37);
  // The pre-gap of a track is heard at the end of the track before it.
  EXPECT_EQ(s.EndOf(0), s.tracks[1].start);
  EXPECT_EQ(s.EndOf(1), s.tracks[2].start);
  EXPECT_EQ(s.EndOf(2), -1);
}

// Unquoted values, lower-case commands, a BOM, LF and lone CR line ends, an unquoted FILE name
// with spaces, and the file name the ripper wrote with another extension than the file has.
TEST(CueSheet, UnquotedValuesAndLooseWriting) {
  const CueSheet s = ParseCueSheet(
      "\xEF\xBB\xBFtitle Audiobook One\n"
      "performer Jane Reader\r"
      "file Audiobook One.wav WAVE\n"
      "track 1 audio\n"
      "title Chapter: \"Beginnings\"\n"
      "index 1 00:00:00\n"
      "TRACK 2 AUDIO\n"
      "TITLE \"Part \"2\" ends\"\n"
      "INDEX 01 61:00:00\n");
  EXPECT_EQ(s.title, "Audiobook One");
  EXPECT_EQ(s.performer, "Jane Reader");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0], "Audiobook One.wav");
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].title, "Chapter: \"Beginnings\"");
  EXPECT_EQ(s.tracks[1].title, "Part \"2\" ends");
  EXPECT_EQ(s.tracks[1].start, 61 * 60 * 75);
}

TEST(CueSheet, Encodings) {
  // Windows-1252, as older Windows rippers write: "Café" and "Señor – Día".
  CueSheet s = ParseCueSheet(
      "TITLE \"Caf\xE9\"\nFILE \"Se\xF1or.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Se\xF1or \x96 D\xED" "a\"\n"
      "INDEX 01 00:00:00\n");
  EXPECT_EQ(s.title, "Caf\xC3\xA9");
  EXPECT_EQ(s.files.at(0), "Se\xC3\xB1or.wav");
  EXPECT_EQ(s.tracks.at(0).title, "Se\xC3\xB1or \xE2\x80\x93 D\xC3\xAD" "a");
  // UTF-8 without a mark stays as it is.
  s = ParseCueSheet("TITLE \"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\"\n");
  EXPECT_EQ(s.title, "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  // UTF-16 with a byte-order mark (foobar2000 can save so).
  const std::string le = std::string("\xFF\xFE", 2) + std::string("T\0I\0T\0L\0E\0 \0X\0\xE9\0", 16);
  EXPECT_EQ(ParseCueSheet(le).title, "X\xC3\xA9");
}

// One file per track with the gaps appended to the file before (EAC's default): the TRACK line
// and its INDEX 00 lie under one FILE, its INDEX 01 under the next.
TEST(CueSheet, SeveralFilesWithGapsAppended) {
  const CueSheet s = ParseCueSheet(
      "FILE \"01 Intro.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    TITLE \"Song\"\n    INDEX 00 03:10:00\n"
      "FILE \"02 Song.wav\" WAVE\n    INDEX 01 00:00:00\n"
      "FILE \"03 Outro.mp3\" MP3\n"
      "  TRACK 03 AUDIO\n    TITLE \"Outro\"\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(s.files.size(), 3u);
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[0].file, 0);
  EXPECT_EQ(s.tracks[1].file, 1);
  EXPECT_EQ(s.tracks[1].title, "Song");
  EXPECT_EQ(s.tracks[2].file, 2);
  // Each runs to the end of its own file; the first keeps the pre-gap at its end.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.EndOf(i), -1) << i;
}

TEST(CueSheet, DamagedSheetsKeepWhatIsSound) {
  // A track without INDEX 01, one before the track before it, one with an unreadable number,
  // an index before any FILE, an over-long line: each is left out, the rest kept.
  const std::string long_line = "TITLE \"" + std::string(5000, 'x') + "\"\n";
  const CueSheet s = ParseCueSheet(
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"  // no FILE yet
      "FILE a.wav WAVE\n"
      "TRACK 01 AUDIO\nTITLE One\nINDEX 01 00:00:00\n"
      "TRACK 02 AUDIO\nTITLE Two\nINDEX 00 00:10:00\n" +
      long_line +
      "TRACK 03 AUDIO\nTITLE Three\nINDEX 01 00:20:00\n"
      "TRACK 04 AUDIO\nTITLE Back\nINDEX 01 00:05:00\n"
      "TRACK xx AUDIO\nTITLE Bad\nINDEX 01 00:30:00\n"
      "TRACK 05 AUDIO\nTITLE Five\nINDEX 01 00:40:99\nINDEX 01 00:40:00\n");
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.title, "");
  EXPECT_EQ(s.tracks[0].title, "One");
  EXPECT_EQ(s.tracks[1].title, "Three");
  EXPECT_EQ(s.tracks[2].title, "Five");
  EXPECT_EQ(s.tracks[2].start, 40 * 75);
  EXPECT_EQ(s.EndOf(0), 20 * 75);
  EXPECT_TRUE(ParseCueSheet("").tracks.empty());
  EXPECT_TRUE(ParseCueSheet(std::string(100000, '\0')).tracks.empty());
}

}  // namespace

// The ID3v2 parsers: frames in every encoding and version, damaged tags, and unsynchronisation
// (hand-built tags, files made with ffmpeg and stored unsynchronised, the corpus).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chapter_tags.h"
#include "id3_bytes.h"
#include "id3v1.h"
#include "id3v2_frames.h"
#include "id3v2_text.h"
#include "media.h"
#include "text_blocks.h"

namespace {

using namespace id3bytes;
using tags::FindHeader;
using tags::Id3v2Frame;
using tags::ParseId3v1;

std::string Find(const std::string& tag, const std::string& id) {
  return Id3v2Frame(tag.data(), tag.size(), id);
}

TEST(Id3v2, FramesInEveryEncoding) {
  const std::string le = std::string("\x01\xFF\xFE", 3) + std::string("S\0o\0n\0g\0\0\0", 10);
  const std::string be = std::string("\x01\xFE\xFF", 3) + std::string("\0S\0o\0n\0g", 8);
  const std::string comm = std::string("\x00" "eng" "\x00" "Hello\x00", 11);
  const std::string comm16 =
      std::string("\x01" "eng" "\xFF\xFE\x00\x00" "\xFF\xFE" "H\0i\0", 14);
  struct Case {
    const char* name;
    std::string tag, id, want;
  } cases[] = {
      {"utf16 FF FE", Tag(Frame("TIT2", le)), "TIT2", "Song"},
      {"utf16 FE FF", Tag(Frame("TIT2", be)), "TIT2", "Song"},
      {"latin1 to utf8", Tag(Frame("TPE1", std::string("\0Caf\xE9\0\0", 7))), "TPE1", "Caf\xC3\xA9"},
      {"utf16be no mark", Tag(Frame("TALB", std::string("\x02\0A\0B", 5))), "TALB", "AB"},
      {"utf8", Tag(Frame("TCON", "\x03\xC3\xA9t\xC3\xA9")), "TCON", "\xC3\xA9t\xC3\xA9"},
      {"comm eng empty description", Tag(Frame("COMM", comm)), "COMM", "Hello"},
      {"comm utf16", Tag(Frame("COMM", comm16)), "COMM", "Hi"},
      {"second frame", Tag(Frame("TPE1", L1("A")) + Frame("TIT2", L1("T"))), "TIT2", "T"},
      {"v2.3 extended header", Tag(Frame("TIT2", L1("X")), 3, BigEndian(6) + std::string(6, '\0')),
       "TIT2", "X"},
      {"v2.4 synchsafe sizes", Tag(Frame("TIT2", std::string(200, 'a').insert(0, 1, '\3'), 4), 4),
       "TIT2", std::string(200, 'a')},
      {"v2.4 extended header", Tag(Frame("TIT2", "\x03Y", 4), 4, Synchsafe(6) + std::string(2, '\0')),
       "TIT2", "Y"},
      {"v2.2 three-letter ids",
       std::string("ID3\x02\0\0", 6) + Synchsafe(10) + "TT2" + std::string("\0\0\4", 3) + L1("Old"),
       "TIT2", "Old"},
      {"v2.4 data-length indicator",
       Tag("TIT2" + Synchsafe(8) + std::string("\0\1\0\0\0\4\3abc", 10), 4), "TIT2", "abc"},
      {"v2.3 compressed frame", Tag("TIT2" + BigEndian(4) + std::string("\0\x80\0abc", 6)), "TIT2", ""},
      {"unknown encoding", Tag(Frame("TIT2", "\x07" "abc")), "TIT2", ""},
      {"frame past the end", Tag(Frame("TIT2", L1("abc"))).substr(0, 18), "TIT2", ""},
      {"zero size ends search", Tag(Frame("TPE1", "") + Frame("TIT2", L1("T"))), "TIT2", ""},
      {"not a tag", "XYZ" + std::string(20, '\0'), "TIT2", ""},
      {"absent", Tag(Frame("TPE1", L1("A"))), "TIT2", ""},
  };
  for (auto& c : cases) EXPECT_EQ(Find(c.tag, c.id), c.want) << c.name;
  // A size field claiming far more than the block holds must not read past it.
  std::string huge = Tag(Frame("TIT2", L1("abc")));
  huge[14] = '\x7F';
  EXPECT_EQ(Find(huge, "TIT2"), "");
}

// User text frames (TXXX) found by their description in any letter case, as ReplayGain taggers
// write them: Latin-1 and UTF-16 with a byte-order mark on each part, after other TXXX frames.
TEST(Id3v2, UserTextFramesByDescription) {
  const auto user = [](const std::string& content) {
    const std::string tag = Tag(Frame("TXXX", std::string("\x03" "MusicBrainz Album Id\0abc", 25)) + Frame("TXXX", content));
    return tags::Id3v2UserText(tag.data(), tag.size(), "REPLAYGAIN_TRACK_GAIN");
  };
  EXPECT_EQ(user(std::string("\0replaygain_track_gain\0-6.48 dB", 31)), "-6.48 dB");
  EXPECT_EQ(user(std::string("\x01\xFF\xFE" "R\0" "E\0" "P\0" "L\0" "A\0" "Y\0" "G\0" "A\0" "I\0" "N\0" "_\0"
                             "T\0" "R\0" "A\0" "C\0" "K\0" "_\0" "G\0" "A\0" "I\0" "N\0" "\0\0"
                             "\xFF\xFE" "+\0" "1\0",
                             3 + 42 + 2 + 6)),
            "+1");
  EXPECT_EQ(user(std::string("\0REPLAYGAIN_TRACK_PEAK\0" "0.9", 26)), "");
  EXPECT_EQ(user(std::string("\0REPLAYGAIN_TRACK_GAIN", 22)), "") << "no value after the description";
  const std::string v22 = std::string("ID3\x02\0\0", 6) + Synchsafe(6 + 13) + "TXX" +
                          std::string("\0\0\x0D", 3) + std::string("\0R128_GAIN\0-1", 13);
  EXPECT_EQ(tags::Id3v2UserText(v22.data(), v22.size(), "r128_gain"), "-1");
}

TEST(Id3v2, DamagedTagsGiveEmptyValuesWithoutReadingPastTheBlock) {
  const std::string comm16 = std::string("\x01" "eng" "\xFF\xFE\x00\x00" "\xFF\xFE" "H\0i\0", 14);
  const std::string good =
      Tag(Frame("TPE1", L1("A")) + Frame("COMM", comm16) + Frame("TIT2", "\x01\xFF\xFEx"), 4,
          Synchsafe(6) + std::string(2, '\0'));
  std::uint32_t seed = 12345;
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    // Each prefix is copied to its own buffer so a read past it is caught by the sanitizer.
    std::vector<char> prefix(good.begin(), good.begin() + cut);
    for (const char* id : {"TIT2", "COMM", "TPE1"}) Id3v2Frame(prefix.data(), prefix.size(), id);
    std::vector<char> flipped(good.begin(), good.end());
    for (int i = 0; i < 4; ++i) {
      seed = seed * 1103515245 + 12345;
      flipped[(seed >> 8) % flipped.size()] = char(seed >> 20);
    }
    for (const char* id : {"TIT2", "COMM", "TPE1"}) Id3v2Frame(flipped.data(), flipped.size(), id);
    FindHeader(prefix.data(), prefix.size(), "icy-name");
    ParseId3v1(flipped.data(), flipped.size());
  }
  EXPECT_EQ(Id3v2Frame(nullptr, 0, "TIT2"), "");
}

TEST(Unsynchronisation, UndoingRemovesTheZeroAfterEachFF) {
  struct Case {
    std::string stored, undone;
  } cases[] = {
      {"", ""},
      {std::string("\xFF\0", 2), "\xFF"},
      {std::string("\xFF\0\0", 3), std::string("\xFF\0", 2)},        // a real zero after the FF
      {std::string("\xFF\xFF\0\xE0", 4), "\xFF\xFF\xE0"},
      {std::string("a\xFF", 2), "a\xFF"},                             // FF at the end
      {std::string("\0\xFF\0\xFE\xFF\0", 6), std::string("\0\xFF\xFE\xFF", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(tags::UndoUnsynchronisation(c.stored), c.undone);
}

// The tags below hold bytes that unsynchronisation changes (FF before E0..FF or 00): read without
// undoing it, each would give a wrong or empty text.
TEST(Unsynchronisation, TextFramesReadAsWritten) {
  const char kWhole = '\x80';                                       // the tag header's flag
  const std::string latin1 = L1("\xFF\xE0t\xE9");                   // "ÿàté"
  const std::string latin1_utf8 = "\xC3\xBF\xC3\xA0t\xC3\xA9";
  const std::string utf16 = std::string("\x01\xFF\xFE", 3) + std::string("S\0\xFF\0n\0g\0", 8);
  const std::string utf16_utf8 = "S\xC3\xBFng";                       // "Sÿng"
  const std::string ff00 = std::string("\x01\xFF\xFE\xFF\0A\0", 7);  // "ÿA"
  const std::string comm16 = std::string("\x01" "eng" "\xFF\xFE\0\0" "\xFF\xFE" "H\0i\0", 14);
  // Versions 2.2 and 2.3: the whole tag, its frame sizes counting the bytes as written. The frame
  // after the changed one is found only when the sizes are read that way.
  const std::string v3 = Tag(Unsynchronise(Frame("TIT2", latin1) + Frame("TPE1", L1("Band"))), 3,
                             "", kWhole);
  const std::string v3_ext = Tag(
      Unsynchronise(BigEndian(6) + std::string(6, '\xFF') + Frame("TIT2", utf16)), 3, "", '\xC0');
  const std::string v2_frames = Unsynchronise("TT2" + std::string("\0\0\5", 3) + latin1);
  const std::string v2 = std::string("ID3\x02\0\x80", 6) + Synchsafe(v2_frames.size()) + v2_frames;
  // Version 2.4: frame by frame, sizes counting the bytes as stored.
  const std::string stored = Unsynchronise(utf16);
  const std::string with_length = Unsynchronise(Synchsafe(utf16.size()) + utf16);
  struct Case {
    const char* name;
    std::string tag, id, want;
  } cases[] = {
      {"v2.3 whole tag, latin-1 FF E0", v3, "TIT2", latin1_utf8},
      {"v2.3 whole tag, the frame after", v3, "TPE1", "Band"},
      {"v2.3 whole tag, utf-16 comment", Tag(Unsynchronise(Frame("COMM", comm16)), 3, "", kWhole),
       "COMM", "Hi"},
      {"v2.3 whole tag, extended header inside", v3_ext, "TIT2", utf16_utf8},
      {"v2.2 whole tag", v2, "TIT2", latin1_utf8},
      {"v2.4 frame flag, utf-16 FF FE mark", Tag(Frame("TIT2", stored, 4, 0x02), 4), "TIT2",
       utf16_utf8},
      {"v2.4 tag flag: every frame",
       Tag(Frame("TPE1", L1("A"), 4) + Frame("TIT2", stored, 4), 4, "", kWhole), "TIT2",
       utf16_utf8},
      {"v2.4 with a data length first", Tag(Frame("TIT2", with_length, 4, 0x03), 4), "TIT2",
       utf16_utf8},
      {"v2.4 other frames stay as stored",
       Tag(Frame("TIT2", stored, 4, 0x02) + Frame("TPE1", ff00, 4), 4), "TPE1", "\xC3\xBF" "A"},
      // Without the flag, FF 00 is text.
      {"v2.3 no flag, FF 00 kept", Tag(Frame("TIT2", ff00)), "TIT2", "\xC3\xBF" "A"},
      {"v2.4 no flag, FF 00 kept", Tag(Frame("TIT2", ff00, 4), 4), "TIT2", "\xC3\xBF" "A"},
      // The flag set by a writer that did not apply the scheme (FF FE left as it was): as stored.
      {"v2.3 flag not applied", Tag(Frame("TIT2", ff00), 3, "", kWhole), "TIT2", "\xC3\xBF" "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.tag, c.id), c.want) << c.name;
}

TEST(Unsynchronisation, ChapterFramesReadAsWritten) {
  // Element id, start and end (ms), no byte offsets (FF FF FF FF), then a UTF-16 title.
  auto chap = [](const std::string& element, std::uint32_t start_ms, const std::string& title16,
                 int version) {
    return element + '\0' + BigEndian(start_ms) + BigEndian(start_ms + 500) +
           std::string(8, '\xFF') +
           Frame("TIT2", std::string("\x01\xFF\xFE", 3) + title16, version);
  };
  const std::string intro = std::string("I\0n\0\xFF\0", 6);  // "Inÿ"
  const std::string two = std::string("2\0", 2);
  const std::string v3 =
      Frame("CHAP", chap("c2", 1500, two, 3)) + Frame("CHAP", chap("c1", 0, intro, 3));
  const std::string v4_second = Unsynchronise(chap("c2", 1500, two, 4));
  const std::string v4_first = Unsynchronise(chap("c1", 0, intro, 4));
  struct Case {
    const char* name;
    std::string tag;
  } cases[] = {
      {"v2.3 whole tag", Tag(Unsynchronise(v3), 3, "", '\x80')},
      {"v2.4 frame flags",
       Tag(Frame("CHAP", v4_second, 4, 0x02) + Frame("CHAP", v4_first, 4, 0x02), 4)},
      {"v2.4 tag flag",
       Tag(Frame("CHAP", v4_second, 4) + Frame("CHAP", v4_first, 4), 4, "", '\x80')},
  };
  for (const Case& c : cases) {
    std::vector<tags::Chapter> list =
        tags::Id3v2Chapters(std::vector<char>(c.tag.begin(), c.tag.end()));
    ASSERT_EQ(list.size(), 2u) << c.name;
    EXPECT_EQ(list[0].start, 0.0) << c.name;
    EXPECT_EQ(list[0].title, "In\xC3\xBF") << c.name;
    EXPECT_EQ(list[1].start, 1.5) << c.name;
    EXPECT_EQ(list[1].title, "2") << c.name;
  }
}

// A real file: ffmpeg writes a version 2.3 tag with UTF-16 texts (FF FE marks) and CHAP frames
// (FF FF FF FF offsets); stored again unsynchronised, as some taggers do, it must read the same.
TEST(Unsynchronisation, FfmpegTagStoredUnsynchronisedReadsTheSame) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.file("meta.txt"),
                              ";FFMETADATA1\ntitle=Caf\xC3\xA9 \xC3\xBF\nartist=Bj\xC3\xB6rk\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Intro \xC3\xBF\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Deux\n");
  const std::string mp3 = dir.file("tagged.mp3");
  ASSERT_EQ(testsupport::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "'sine=frequency=440:duration=1' -i '" + dir.file("meta.txt") +
                             "' -map 0:a -map_metadata 1 -map_chapters 1 -id3v2_version 3 '" +
                             mp3 + "'"),
            0);
  std::vector<char> bytes = testsupport::ReadFileBytes(mp3);
  const std::string plain(bytes.begin(), bytes.end());
  const std::string unsynchronised = WithTagUnsynchronised(plain);
  ASSERT_GT(unsynchronised.size(), plain.size()) << "no byte of the tag needed a zero after it";
  for (const char* id : {"TIT2", "TPE1"})
    EXPECT_EQ(Find(unsynchronised, id), Find(plain, id)) << id;
  EXPECT_EQ(Find(unsynchronised, "TIT2"), "Caf\xC3\xA9 \xC3\xBF");
  auto chapters = [](const std::string& file) {
    return tags::Id3v2Chapters(std::vector<char>(file.begin(), file.end()));
  };
  std::vector<tags::Chapter> list = chapters(unsynchronised);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "Intro \xC3\xBF");
  EXPECT_EQ(list[1].start, 0.5);
  EXPECT_EQ(list[1].title, "Deux");
  EXPECT_EQ(list[0].title, chapters(plain)[0].title);
}

// Tags written by other programs with the flag set: version 2.3 whose frames after the first are
// lost without undoing it, and a version 2.4 frame flagged alone.
TEST(Unsynchronisation, CorpusTags) {
  const std::string corpus = testsupport::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
  struct Case {
    const char* file;
    const char* id;
    const char* want;
  } cases[] = {
      {"id3v23_unsynch.id3", "TIT2", "My babe just cares for me"},
      {"id3v23_unsynch.id3", "TPE1", "Nina Simone"},
      {"id3v23_unsynch.id3", "TALB", "100% Jazz"},
      {"id3v23_unsynch.id3", "TRCK", "03"},
      {"unsynch24.id3", "TIT2", "Hi"},
      {"issue-979.mp3", "TPE1", "Alexander Hacke"},
      {"issue-979.mp3", "TIT2", "Minnie & Me"},
      {"issue-979.mp3", "TDRC", "2005"},
      {"issue-979.mp3", "COMM", "Einst\xC3\xBCrzende Neubauten"},
  };
  for (const Case& c : cases) {
    const std::string path = corpus + "/tags/" + c.file;
    if (!std::filesystem::exists(path)) {
      std::printf("corpus file missing, case skipped: %s\n", path.c_str());
      continue;
    }
    std::vector<char> bytes = testsupport::ReadFileBytes(path);
    EXPECT_EQ(Id3v2Frame(bytes.data(), bytes.size(), c.id), c.want) << c.file << " " << c.id;
  }
}

}  // namespace

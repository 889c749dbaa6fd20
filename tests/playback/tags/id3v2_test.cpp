// The ID3v2 parsers: frames in every encoding and version, and damaged tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3_bytes.h"
#include "id3v1.h"
#include "id3v2_text.h"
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

}  // namespace

// ID3v1 records with their genre list, and ICY/HTTP header lookups.
#include <gtest/gtest.h>

#include <string>

#include "id3_bytes.h"
#include "id3v1.h"
#include "text_blocks.h"

namespace {

using id3bytes::Id3v1;
using tags::FindHeader;
using tags::Id3v1Fields;
using tags::Id3v1GenreName;
using tags::ParseId3v1;

// The builder puts the title at byte 3, the artist at 33, the year and comment at 93 and 97, the
// track at 126 and the genre at 127; genre 17 reads back through the genre list as Rock.
TEST(Id3v1, FieldsTrackAndGenre) {
  std::string r = Id3v1("Short", "Band", 7, 17);
  Id3v1Fields f = ParseId3v1(r.data(), r.size());
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.title, "Short");
  EXPECT_EQ(f.artist, "Band");
  EXPECT_EQ(f.year, "1999");
  EXPECT_EQ(f.comment, "Notes");
  EXPECT_EQ(f.track, 7);
  EXPECT_EQ(f.genre, "Rock");
  // A full 30-byte title has no NUL; byte 125 set means a 30-byte comment and no track.
  r = Id3v1(std::string(30, 'T'), "", 0, 200);
  // Thirty bytes from 97 also overwrite bytes 125 and 126, so byte 125 is no longer zero and the
  // parser reads no track; genre 200 lies beyond the list and gives an empty name.
  r.replace(97, 30, std::string(30, 'c'));
  f = ParseId3v1(r.data(), r.size());
  EXPECT_EQ(f.title, std::string(30, 'T'));
  EXPECT_EQ(f.track, 0);
  EXPECT_EQ(f.comment.size(), 30u);
  EXPECT_EQ(f.genre, "");
  // 100 bytes cannot hold a 128-byte record.
  EXPECT_FALSE(ParseId3v1(r.data(), 100).present);
  EXPECT_EQ(Id3v1GenreName(0), "Blues");
  EXPECT_EQ(Id3v1GenreName(79), "Hard Rock");
  EXPECT_EQ(Id3v1GenreName(80), "");
}

TEST(Headers, NameColonValue) {
  // Lines end at NUL here; the lookup ignores letter case, trims the space and the CR, stops at
  // the empty line, and needs the whole name before the colon.
  const std::string block = std::string("ICY 200 OK\0icy-name: Loopback FM\r\0ICY-BR:128\0\0icy-genre:x\0", 59);
  EXPECT_EQ(FindHeader(block.data(), block.size(), "icy-name"), "Loopback FM");
  EXPECT_EQ(FindHeader(block.data(), block.size(), "icy-br"), "128");
  EXPECT_EQ(FindHeader(block.data(), block.size(), "icy-genre"), "");  // after the empty line
  EXPECT_EQ(FindHeader(block.data(), block.size(), "icy"), "");
  const std::string lines = "HTTP/1.0 200 OK\r\nicy-genre: Jazz\r\n\r\n";
  EXPECT_EQ(FindHeader(lines.data(), lines.size(), "Icy-Genre"), "Jazz");
}

}  // namespace

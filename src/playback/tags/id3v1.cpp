// Reads ID3v1 and ID3v1.1 records: fixed-width ISO-8859-1 fields, the track byte, the genre.
#include "id3v1.h"

#include <cstring>

#include "utf8.h"

namespace tags {

namespace {

// The 80 genres of the ID3v1 standard list.
// clang-format off
const char* const kGenres[80] = {
    "Blues",        "Classic Rock", "Country",      "Dance",        "Disco",
    "Funk",         "Grunge",       "Hip-Hop",      "Jazz",         "Metal",
    "New Age",      "Oldies",       "Other",        "Pop",          "R&B",
    "Rap",          "Reggae",       "Rock",         "Techno",       "Industrial",
    "Alternative",  "Ska",          "Death Metal",  "Pranks",       "Soundtrack",
    "Euro-Techno",  "Ambient",      "Trip-Hop",     "Vocal",        "Jazz+Funk",
    "Fusion",       "Trance",       "Classical",    "Instrumental", "Acid",
    "House",        "Game",         "Sound Clip",   "Gospel",       "Noise",
    "AlternRock",   "Bass",         "Soul",         "Punk",         "Space",
    "Meditative",   "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave",     "Techno-Industrial", "Electronic", "Pop-Folk",  "Eurodance",
    "Dream",        "Southern Rock", "Comedy",      "Cult",         "Gangsta",
    "Top 40",       "Christian Rap", "Pop/Funk",    "Jungle",       "Native American",
    "Cabaret",      "New Wave",     "Psychadelic",  "Rave",         "Showtunes",
    "Trailer",      "Lo-Fi",        "Tribal",       "Acid Punk",    "Acid Jazz",
    "Polka",        "Retro",        "Musical",      "Rock & Roll",  "Hard Rock",
};
// clang-format on

// A field of `size` ISO-8859-1 bytes, up to its first NUL, as UTF-8.
std::string Field(const unsigned char* p, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size && p[i] != 0; ++i) text::AppendUtf8(out, p[i]);
  return out;
}

}  // namespace

Id3v1Fields ParseId3v1(const char* data, std::size_t size) {
  Id3v1Fields f;
  if (!data || size < 128 || std::memcmp(data, "TAG", 3) != 0) return f;
  const auto* d = reinterpret_cast<const unsigned char*>(data);
  f.present = true;
  f.title = Field(d + 3, 30);
  f.artist = Field(d + 33, 30);
  f.album = Field(d + 63, 30);
  f.year = Field(d + 93, 4);
  // ID3v1.1: a NUL in the comment's last-but-one byte makes the last one the track number.
  if (d[125] == 0 && d[126] != 0) {
    f.comment = Field(d + 97, 28);
    f.track = d[126];
  } else {
    f.comment = Field(d + 97, 30);
  }
  f.genre = Id3v1GenreName(d[127]);
  return f;
}

std::string Id3v1GenreName(int index) { return index >= 0 && index < 80 ? kGenres[index] : ""; }

}  // namespace tags

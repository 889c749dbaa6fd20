// ID3v1 records (the 128 bytes at the end of an MP3) and the standard genre list. Pure functions
// over bytes, safe on any input.
#pragma once

#include <cstddef>
#include <string>

namespace tags {

// The fields of a 128-byte ID3v1 record; `present` is false when the block is not one.
struct Id3v1Fields {
  bool present = false;
  std::string title, artist, album, year, comment, genre;  // UTF-8
  int track = 0;                                           // ID3v1.1 track, 0 when none
};
Id3v1Fields ParseId3v1(const char* data, std::size_t size);

// The name of ID3v1 genre `index` for 0..79, else empty.
std::string Id3v1GenreName(int index);

}  // namespace tags

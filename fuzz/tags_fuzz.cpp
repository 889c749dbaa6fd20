// Fuzzes the tag parsers alone: every ID3v2 frame a tag lookup asks for, read from the input as a
// whole tag; the frame walk; and the ID3v1 record at the input's start and at its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "id3v1.h"
#include "id3v2_frames.h"
#include "id3v2_text.h"

namespace {

void CheckId3v1(const char* record, std::size_t size) {
  tags::Id3v1Fields f = tags::ParseId3v1(record, size);
  if (!f.present) return;
  FUZZ_CHECK(size >= 128 && std::memcmp(record, "TAG", 3) == 0);
  // Latin-1 text: at most two UTF-8 bytes per field byte, always valid.
  for (const std::string* s : {&f.title, &f.artist, &f.album, &f.year, &f.comment, &f.genre})
    FUZZ_CHECK(fuzz::IsValidUtf8(*s));
  FUZZ_CHECK(f.title.size() <= 60 && f.artist.size() <= 60 && f.album.size() <= 60);
  FUZZ_CHECK(f.year.size() <= 8 && f.comment.size() <= 60);
  FUZZ_CHECK(f.track >= 0 && f.track <= 255);
  FUZZ_CHECK(f.genre == tags::Id3v1GenreName(static_cast<unsigned char>(record[127])));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string_view input(bytes, size);
  for (const char* id : {"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TRCK", "TCON", "COMM", "XXXX"}) {
    std::string value = tags::Id3v2Frame(bytes, size, id);
    // Latin-1 and UTF-16 frames are converted (valid UTF-8, at most twice the bytes); UTF-8
    // frames are handed over as stored, so they are a piece of the input.
    FUZZ_CHECK(value.size() <= 2 * size);
    FUZZ_CHECK(fuzz::IsValidUtf8(value) || fuzz::Contains(input, value));
  }

  // The walk hands out frames within the input, never more bytes than it holds.
  tags::Id3v2FrameWalker walk(input);
  tags::Id3v2FrameView frame;
  std::size_t frames = 0;
  while (walk.Next(&frame)) {
    FUZZ_CHECK(walk.version() >= 2 && walk.version() <= 4);
    FUZZ_CHECK(frame.id.size() == (walk.version() == 2 ? 3u : 4u) && frame.id[0] != 0);
    FUZZ_CHECK(frame.data.size() < size && (frame.readable || frame.data.empty()));
    FUZZ_CHECK(++frames <= size / 7);  // each frame takes a header and a byte at least
  }


  CheckId3v1(bytes, size);
  if (size >= 128) CheckId3v1(bytes + size - 128, 128);
  return 0;
}

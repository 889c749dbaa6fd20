// Fuzzes the tag parsers alone: every ID3v2 frame a tag lookup asks for, read from the input as a
// whole tag; the frame walk; unsynchronisation (undone exactly, and changing no decoded title);
// and the ID3v1 record at the input's start and at its end.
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

// What a tag writer stores: a 00 after every FF that comes before 00, a byte of E0 or more, or
// the end.
std::string Unsynchronise(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] == '\xFF' &&
        (i + 1 == bytes.size() || static_cast<unsigned char>(bytes[i + 1]) >= 0xE0 ||
         bytes[i + 1] == 0))
      out += '\0';
  }
  return out;
}

void Put32(std::string& out, std::size_t v, bool synchsafe) {
  const int shift = synchsafe ? 7 : 8;
  for (int i = 3; i >= 0; --i)
    out += static_cast<char>((v >> (shift * i)) & (synchsafe ? 0x7F : 0xFF));
}

// A tag of `version` with header flags `flags` around `frames`.
std::string Tag(int version, char flags, const std::string& frames) {
  std::string tag = std::string("ID3") + char(version) + '\0' + flags;
  Put32(tag, frames.size(), true);
  return tag + frames;
}

// A frame with the size field of `version` and second flag byte `flags`.
std::string Frame(const char* id, const std::string& content, int version, char flags = 0) {
  std::string f = id;
  Put32(f, content.size(), version == 4);
  return f + '\0' + flags + content;
}

std::string Title(const std::string& tag) {
  return tags::Id3v2Frame(tag.data(), tag.size(), "TIT2");
}

// The input as a title frame's content: the same text plain and in every unsynchronised form.
void CheckUnsynchronisedTitle(std::string_view input) {
  const std::string content(input);
  const std::string plain = Title(Tag(3, 0, Frame("TIT2", content, 3)));
  const std::string stored = Unsynchronise(content);
  // Version 2.3: the whole tag, frame sizes counting the bytes as written.
  FUZZ_CHECK(Title(Tag(3, '\x80', Unsynchronise(Frame("TIT2", content, 3)))) == plain);
  // Version 2.4: the frame's flag, or the tag's flag for every frame; sizes count stored bytes.
  FUZZ_CHECK(Title(Tag(4, 0, Frame("TIT2", stored, 4, 0x02))) == plain);
  FUZZ_CHECK(Title(Tag(4, '\x80', Frame("TIT2", stored, 4))) == plain);
  // With a data-length field before the content, unsynchronised with it.
  std::string length;
  Put32(length, content.size(), true);
  FUZZ_CHECK(Title(Tag(4, 0, Frame("TIT2", Unsynchronise(length + content), 4, 0x03))) == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string_view input(bytes, size);
  for (const char* id : {"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TRCK", "TCON", "COMM", "XXXX"}) {
    std::string value = tags::Id3v2Frame(bytes, size, id);
    // Latin-1 and UTF-16 frames are converted (valid UTF-8, at most twice the bytes); UTF-8
    // frames are handed over as stored, so they are a piece of the input (or, once
    // unsynchronisation is undone, of the undone input).
    FUZZ_CHECK(value.size() <= 2 * size);
    FUZZ_CHECK(fuzz::IsValidUtf8(value) || fuzz::Contains(input, value) ||
               fuzz::Contains(tags::UndoUnsynchronisation(input), value));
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

  // Undoing is exact: what a writer stores comes back as it was; undoing never grows.
  FUZZ_CHECK(tags::UndoUnsynchronisation(Unsynchronise(input)) == input);
  FUZZ_CHECK(tags::UndoUnsynchronisation(input).size() <= size);
  CheckUnsynchronisedTitle(input);

  CheckId3v1(bytes, size);
  if (size >= 128) CheckId3v1(bytes + size - 128, 128);
  return 0;
}

// Fuzzes the chapter parsers: Vorbis CHAPTERnnn comments (the input as a comment block, and the
// comments read from it as an Ogg or FLAC stream) and ID3v2 CHAP frames (the input as a tag).
// A chapter title must decode exactly as the same text does as a tag's title frame, also when
// the tag or the CHAP frame is stored unsynchronised.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chapter_tags.h"
#include "fuzz_check.h"
#include "id3v2_frames.h"
#include "id3v2_text.h"
#include "tag_blocks.h"

namespace {

using tags::Chapter;
using tags::Id3v2Chapters;
using tags::VorbisChapters;

// Ascending, finite and not before the start (the list's contract); ID3v2 chapters without a
// title are numbered, so only those must all have one.
void CheckList(const std::vector<Chapter>& chapters, bool titled) {
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    FUZZ_CHECK(std::isfinite(chapters[i].start) && chapters[i].start >= 0);
    FUZZ_CHECK(i == 0 || chapters[i - 1].start <= chapters[i].start);
    FUZZ_CHECK(!titled || !chapters[i].title.empty());
  }
}

void Put32(std::string& out, std::uint32_t v, bool synchsafe) {
  int shift = synchsafe ? 7 : 8;
  for (int i = 3; i >= 0; --i)
    out += static_cast<char>((v >> (shift * i)) & (synchsafe ? 0x7F : 0xFF));
}

// A tag of `version` (3 or 4) with header flags `flags` holding `frames`.
std::string Tag(const std::string& frames, int version = 3, char flags = 0) {
  std::string tag = std::string("ID3") + char(version) + '\0' + flags;
  Put32(tag, static_cast<std::uint32_t>(frames.size()), true);
  return tag + frames;
}

// A frame with the size field of `version` and second flag byte `flags`.
std::string Frame(const char* id, const std::string& body, int version = 3, char flags = 0) {
  std::string f = id;
  Put32(f, static_cast<std::uint32_t>(body.size()), version == 4);
  return f + '\0' + flags + body;
}

// What a tag writer stores for unsynchronised bytes: a 00 after every FF that comes before 00, a
// byte of E0 or more, or the end.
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

std::vector<Chapter> Read(const std::string& tag) {
  return Id3v2Chapters(std::vector<char>(tag.begin(), tag.end()));
}

// `payload` as the title of one chapter, and as the title frame of a tag: same text, whether the
// tag is plain, unsynchronised whole (version 2.3) or its CHAP frame alone (version 2.4).
void CheckTitleDecoding(std::string_view payload) {
  const std::string title_frame = Frame("TIT2", std::string(payload));
  const std::string expected =
      tags::Id3v2Frame(Tag(title_frame).data(), Tag(title_frame).size(), "TIT2");
  if (expected.empty()) return;  // an untitled chapter gets a number instead
  std::string chap("ch0\0", 4);
  chap += std::string(8, '\0') + std::string(8, '\xFF');  // start 0, end 0, no byte offsets
  const std::string v3_frames = Frame("CHAP", chap + title_frame);
  const std::string v4_chap = Unsynchronise(chap + Frame("TIT2", std::string(payload), 4));
  for (const std::string& tag : {Tag(v3_frames), Tag(Unsynchronise(v3_frames), 3, '\x80'),
                                 Tag(Frame("CHAP", v4_chap, 4, 0x02), 4)}) {
    std::vector<Chapter> chapters = Read(tag);
    FUZZ_CHECK(chapters.size() == 1);
    FUZZ_CHECK(chapters[0].title == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string_view input(bytes, size);
  const std::vector<char> block(bytes, bytes + size);

  std::vector<Chapter> id3 = Id3v2Chapters(block);
  CheckList(id3, true);
  // UTF-8 titles are handed over as stored: a piece of the input, or of it undone.
  for (const Chapter& c : id3)
    FUZZ_CHECK(fuzz::IsValidUtf8(c.title) || fuzz::Contains(input, c.title) ||
               fuzz::Contains(tags::UndoUnsynchronisation(input), c.title));

  for (const std::vector<char>& comments :
       {block, audio::detail::VorbisCommentBlockFromBytes(data, size)}) {
    std::vector<Chapter> vorbis = VorbisChapters(comments);
    CheckList(vorbis, false);
    for (const Chapter& c : vorbis)
      FUZZ_CHECK(c.title.rfind("Chapter ", 0) == 0 || c.title.empty() ||
                 fuzz::Contains(std::string_view(comments.data(), comments.size()), c.title));
  }

  CheckTitleDecoding(input);
  return 0;
}

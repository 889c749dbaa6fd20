// Fuzzes the chapter parsers: Vorbis CHAPTERnnn comments (the input as a comment block, and the
// comments read from it as an Ogg or FLAC stream) and ID3v2 CHAP frames (the input as a tag).
// A chapter title must decode exactly as the same text does as a tag's title frame.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chapter_tags.h"
#include "fuzz_check.h"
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
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (shift * i)) & (synchsafe ? 0x7F : 0xFF));
}

// An ID3v2.3 tag holding `frames`.
std::string Tag(const std::string& frames) {
  std::string tag = "ID3\x03";
  tag += std::string(2, '\0');
  Put32(tag, static_cast<std::uint32_t>(frames.size()), true);
  return tag + frames;
}

std::string Frame(const char* id, const std::string& body) {
  std::string f = id;
  Put32(f, static_cast<std::uint32_t>(body.size()), false);
  return f + std::string(2, '\0') + body;
}

// `payload` as the title of one chapter, and as the title frame of a tag: same text.
void CheckTitleDecoding(std::string_view payload) {
  const std::string title_frame = Frame("TIT2", std::string(payload));
  const std::string expected =
      tags::Id3v2Frame(Tag(title_frame).data(), Tag(title_frame).size(), "TIT2");
  if (expected.empty()) return;  // an untitled chapter gets a number instead
  std::string chap("ch0\0", 4);
  chap += std::string(8, '\0') + std::string(8, '\xFF');  // start 0, end 0, no byte offsets
  const std::string tag = Tag(Frame("CHAP", chap + title_frame));
  std::vector<Chapter> chapters = Id3v2Chapters(std::vector<char>(tag.begin(), tag.end()));
  FUZZ_CHECK(chapters.size() == 1);
  FUZZ_CHECK(chapters[0].title == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string_view input(bytes, size);
  const std::vector<char> block(bytes, bytes + size);

  std::vector<Chapter> id3 = Id3v2Chapters(block);
  CheckList(id3, true);
  for (const Chapter& c : id3) FUZZ_CHECK(fuzz::IsValidUtf8(c.title) || fuzz::Contains(input, c.title));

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

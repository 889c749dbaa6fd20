// Fuzzes the audio layer's tag-block readers on the input as the start of a stream (bytes in
// memory) and as a whole file: ID3v2 at the start, Vorbis comments in Ogg or FLAC, ID3v1 and
// APE at the end. The memory and file readers must agree. Whole real files replay too (a comment
// packet may span Ogg pages).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "tag_blocks.h"

namespace {

// The text-list form (TAG_OGG, TAG_APE): non-empty NUL-terminated texts, then an empty text.
// Returns the texts.
std::vector<std::string_view> CheckTextBlock(const std::vector<char>& block) {
  std::vector<std::string_view> texts;
  if (block.empty()) return texts;
  FUZZ_CHECK(block.size() >= 2 && block.back() == '\0');
  std::string_view rest(block.data(), block.size() - 1);  // without the closing empty text
  while (!rest.empty()) {
    std::size_t nul = rest.find('\0');
    FUZZ_CHECK(nul != std::string_view::npos);
    FUZZ_CHECK(nul > 0);  // an empty text would end the list for every reader here
    texts.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  FUZZ_CHECK(!texts.empty());
  return texts;
}

// The page bodies of the Ogg pages from the input's first "OggS" on, joined per logical stream:
// a comment packet spanning pages is contiguous there, not in the input.
std::vector<std::string> OggStreamBodies(std::string_view input) {
  std::map<std::uint32_t, std::string> streams;
  std::size_t pos = input.find("OggS");
  while (pos != std::string_view::npos && input.size() - pos >= 27 &&
         input.compare(pos, 4, "OggS") == 0) {
    const auto* h = reinterpret_cast<const std::uint8_t*>(input.data() + pos);
    const std::size_t segments = h[26];
    if (input.size() - pos - 27 < segments) break;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += h[27 + i];
    if (input.size() - pos - 27 - segments < body) break;
    const std::uint32_t serial = h[14] | h[15] << 8 | h[16] << 16 | std::uint32_t(h[17]) << 24;
    streams[serial] += input.substr(pos + 27 + segments, body);
    pos += 27 + segments + body;
  }
  std::vector<std::string> bodies;
  for (auto& [serial, body] : streams) bodies.push_back(std::move(body));
  return bodies;
}

// A comment text is a piece of the input, or of one Ogg stream's joined page bodies.
bool FromInput(std::string_view input, const std::vector<std::string>& ogg, std::string_view text) {
  if (fuzz::Contains(input, text)) return true;
  for (const std::string& body : ogg)
    if (fuzz::Contains(body, text)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::vector<char> id3v2 = audio::detail::Id3v2BlockFromBytes(data, size);
  if (!id3v2.empty()) {
    FUZZ_CHECK(id3v2.size() >= 10 && id3v2.size() <= size);
    FUZZ_CHECK(input.substr(0, id3v2.size()) == std::string_view(id3v2.data(), id3v2.size()));
  }
  const std::vector<char> comments = audio::detail::VorbisCommentBlockFromBytes(data, size);
  const std::vector<std::string> ogg = OggStreamBodies(input);
  for (std::string_view text : CheckTextBlock(comments)) FUZZ_CHECK(FromInput(input, ogg, text));

  const std::string path = fuzz::ScratchFolder() + "/input";
  fuzz::WriteFile(path, data, size);
  FUZZ_CHECK(audio::detail::ReadId3v2Block(path) == id3v2);
  FUZZ_CHECK(audio::detail::ReadVorbisCommentBlock(path) == comments);

  const std::vector<char> id3v1 = audio::detail::ReadId3v1Block(path);
  if (size >= 128 && input.substr(size - 128, 3) == "TAG")
    FUZZ_CHECK(std::string_view(id3v1.data(), id3v1.size()) == input.substr(size - 128));
  else
    FUZZ_CHECK(id3v1.empty());

  const std::vector<char> ape = audio::detail::ReadApeBlock(path);
  // "Key=value" with key and value from the file (a key may itself hold '=').
  for (std::string_view text : CheckTextBlock(ape)) {
    bool split = false;
    for (std::size_t eq = text.find('='); !split && eq != std::string_view::npos; eq = text.find('=', eq + 1))
      split = eq > 0 && fuzz::Contains(input, text.substr(0, eq)) && fuzz::Contains(input, text.substr(eq + 1));
    FUZZ_CHECK(split);
  }
  return 0;
}

// Fuzzes the internet-radio text parsers: the StreamTitle of an ICY metadata block, its split
// into artist and title, and header lookups in an ICY/HTTP header block.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "now_playing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string meta(bytes, size);

  // The raw value is a piece of the block; the display form is empty exactly when it is.
  const std::string value = playback::StreamTitleValue(meta);
  FUZZ_CHECK(fuzz::Contains(meta, value));
  const std::string shown = playback::StreamTitleFromMeta(meta);
  FUZZ_CHECK(shown.empty() == value.empty());
  if (!value.empty()) {
    playback::StreamTitleParts parts = playback::SplitStreamTitle(value);
    FUZZ_CHECK(shown == value || shown == parts.title ||
               shown == parts.artist + " - " + parts.title);
  }

  // Any text splits into pieces of itself, and a non-empty text never into nothing.
  playback::StreamTitleParts parts = playback::SplitStreamTitle(meta);
  FUZZ_CHECK(fuzz::Contains(meta, parts.artist) && fuzz::Contains(meta, parts.title));
  FUZZ_CHECK(meta.empty() || !parts.artist.empty() || !parts.title.empty());

  for (const char* name : {"icy-name", "icy-genre", "icy-br", "icy-metaint", "content-type"}) {
    std::string v = playback::FindHeader(bytes, size, name);
    FUZZ_CHECK(fuzz::Contains(meta, v));
    FUZZ_CHECK(v.find('\n') == std::string::npos && v.find('\0') == std::string::npos);
  }
  // A header line put first is found with its value, whatever follows it.
  std::string expected = meta.substr(0, meta.find_first_of(std::string_view("\r\n\0", 3)));
  expected.erase(0, expected.find_first_not_of(' '));  // all of it when only blanks
  const std::string block = "X-Fuzz: " + expected + "\r\n" + meta;
  FUZZ_CHECK(playback::FindHeader(block.data(), block.size(), "x-fuzz") == expected);
  return 0;
}

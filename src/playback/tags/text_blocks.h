// Lookups in the audio layer's text blocks: "key=value" texts (Vorbis comments, APE, MP4, WMA,
// RIFF INFO) and header lines (ICY and HTTP). Pure functions over bytes, safe on any input.
#pragma once

#include <cstddef>
#include <string>

namespace tags {

// The value of `key` (any letter case) in a block of NUL-terminated "key=value" texts ending
// with an empty text; empty when absent.
std::string FindKeyValue(const char* data, std::size_t size, const std::string& key);

// The value of header `name` (any letter case) in an ICY or HTTP header block (lines ending at a
// line feed or a NUL, the block at an empty line), after the colon and any spaces; empty when
// absent.
std::string FindHeader(const char* data, std::size_t size, const std::string& name);

}  // namespace tags

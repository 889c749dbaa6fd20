// The texts of ID3v2 frames: decoding a text or comment frame's content, and finding a frame of
// a tag by id. Pure functions over bytes, safe on any input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tags {

// The text of a text frame's content (or, with `comment`, a comment frame's: language and short
// description skipped) as UTF-8. The first byte names the encoding: 0 ISO-8859-1, 1 UTF-16 after
// an optional byte-order mark (little-endian without one), 2 UTF-16 big-endian, 3 UTF-8 (kept as
// stored). The text ends at its first NUL (unit); empty for an unknown encoding.
std::string DecodeTextFrame(std::string_view content, bool comment);

// The text of the first frame `id` (four letters, e.g. "TIT2"; "COMM" skips language and
// description) in a raw ID3v2 tag of version 2, 3 or 4, as UTF-8. Version 2 tags are searched
// under the matching three-letter id. Empty when absent, compressed, encrypted or malformed.
std::string Id3v2Frame(const char* data, std::size_t size, const std::string& id);

// The value of the first user text frame (TXXX; TXX in a version 2.2 tag) whose description is
// `description` in any letter case ("REPLAYGAIN_TRACK_GAIN"), as UTF-8; empty when none.
std::string Id3v2UserText(const char* data, std::size_t size, std::string_view description);

}  // namespace tags

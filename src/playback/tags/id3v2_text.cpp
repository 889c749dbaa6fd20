// Decodes ID3v2 text and comment frames and finds them by id, over the shared frame walk.
#include "id3v2_text.h"

#include <cstring>

#include "ascii.h"
#include "id3v2_frames.h"
#include "utf8.h"

namespace tags {

namespace {

// ISO-8859-1 bytes up to the first NUL as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes.substr(0, bytes.find('\0')))
    text::AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// UTF-16 units up to the first zero unit as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::size_t n = bytes.size() / 2 * 2;
  for (std::size_t i = 0; i < n; i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) {
      n = i;
      break;
    }
  }
  return text::Utf16ToUtf8(bytes.substr(0, n), big_endian);
}

// The frame id a version 2.2 tag uses for a four-letter id; empty when it has none.
std::string ThreeLetterId(const std::string& id) {
  static const char* const kMap[][2] = {{"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"},
                                        {"TYER", "TYE"}, {"TRCK", "TRK"}, {"TCON", "TCO"},
                                        {"COMM", "COM"}};
  for (auto& m : kMap)
    if (id == m[0]) return m[1];
  return {};
}

// The offset just after the NUL (unit) that ends the text starting at `pos`; beyond the end
// when there is none.
std::size_t AfterTerminator(std::string_view d, std::size_t pos, bool utf16) {
  if (utf16) {
    while (pos + 1 < d.size() && (d[pos] != 0 || d[pos + 1] != 0)) pos += 2;
    return pos + 2;
  }
  while (pos < d.size() && d[pos] != 0) ++pos;
  return pos + 1;
}

}  // namespace

std::string DecodeTextFrame(std::string_view d, bool comment) {
  if (d.empty()) return {};
  const int encoding = static_cast<unsigned char>(d[0]);
  if (encoding > 3) return {};
  const bool utf16 = encoding == 1 || encoding == 2;
  std::size_t pos = 1;
  if (comment) {
    pos += 3;  // language
    if (pos > d.size()) return {};
    // The short description, ending with a NUL in the frame's encoding.
    pos = AfterTerminator(d, pos, utf16);
    if (pos > d.size()) return {};
  }
  std::string_view text = d.substr(pos);
  switch (encoding) {
    case 0:
      return Latin1ToUtf8(text);
    case 1: {
      bool big_endian = false;
      if (text.size() >= 2 &&
          ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE'))) {
        big_endian = text[0] == '\xFE';
        text.remove_prefix(2);
      }
      return Utf16ToUtf8(text, big_endian);
    }
    case 2:
      return Utf16ToUtf8(text, true);
    default:
      return std::string(text.substr(0, text.find('\0')));
  }
}

std::string Id3v2Frame(const char* data, std::size_t size, const std::string& id) {
  if (!data) return {};
  Id3v2FrameWalker walk(std::string_view(data, size));
  const std::string wanted = walk.version() == 2 ? ThreeLetterId(id) : id;
  if (wanted.empty()) return {};
  Id3v2FrameView frame;
  while (walk.Next(&frame)) {
    if (frame.id == wanted) return frame.readable ? DecodeTextFrame(frame.data, id == "COMM") : "";
  }
  return {};
}

std::string Id3v2UserText(const char* data, std::size_t size, std::string_view description) {
  if (!data) return {};
  Id3v2FrameWalker walk(std::string_view(data, size));
  const std::string_view wanted = walk.version() == 2 ? "TXX" : "TXXX";
  Id3v2FrameView frame;
  while (walk.Next(&frame)) {
    if (frame.id != wanted || !frame.readable || frame.data.empty()) continue;
    const std::string_view d = frame.data;
    const int encoding = static_cast<unsigned char>(d[0]);
    if (encoding > 3) continue;
    const std::size_t value = AfterTerminator(d, 1, encoding == 1 || encoding == 2);
    if (value > d.size()) continue;
    // Both parts decode as text frames of the same encoding (each may have its own BOM).
    const std::string name = DecodeTextFrame(d.substr(0, value), false);
    if (!text::EqualsNoCase(name, description)) continue;
    std::string content(1, d[0]);
    content.append(d.substr(value));
    return DecodeTextFrame(content, false);
  }
  return {};
}

}  // namespace tags

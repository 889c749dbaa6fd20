// Builders of ID3 tag bytes for tests: frames and tags of versions 2.3 and 2.4, ID3v1 records,
// and unsynchronisation as a tag writer applies it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace id3bytes {

inline std::string Synchsafe(std::size_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}
inline std::string BigEndian(std::size_t n) {
  return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}
// One frame of an ID3v2.3 (big-endian size) or v2.4 (synchsafe size) tag; `flags` is the second
// flag byte (format flags).
inline std::string Frame(const std::string& id, const std::string& data, int version = 3,
                         char flags = 0) {
  return id + (version == 4 ? Synchsafe(data.size()) : BigEndian(data.size())) + '\0' + flags +
         data;
}
// A whole tag around `frames`; `ext` is an extended header placed after the tag header, `flags`
// more header flags (0x80: unsynchronised).
inline std::string Tag(const std::string& frames, int version = 3, const std::string& ext = "",
                       char flags = 0) {
  std::string body = ext + frames;
  return std::string("ID3") + char(version) + '\0' + char(flags | (ext.empty() ? 0 : 0x40)) +
         Synchsafe(body.size()) + body;
}
// A Latin-1 text frame's data: encoding byte 0 and the text.
inline std::string L1(const std::string& text) { return std::string(1, '\0') + text; }
// A 128-byte ID3v1 record.
inline std::string Id3v1(const std::string& title, const std::string& artist, int track,
                         int genre) {
  std::string r = "TAG" + std::string(125, '\0');
  r.replace(3, std::min<std::size_t>(title.size(), 30), title.substr(0, 30));
  r.replace(33, artist.size(), artist);
  r.replace(93, 4, "1999");
  r.replace(97, 5, "Notes");
  if (track > 0) r[126] = char(track);
  r[127] = char(genre);
  return r;
}
// The bytes as an unsynchronising writer stores them: a 00 after every FF that comes before 00,
// a byte of E0 or more, or the end.
inline std::string Unsynchronise(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] != '\xFF') continue;
    const unsigned char next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    if (next == 0 || next >= 0xE0) out += '\0';
  }
  return out;
}

// A file's leading version 2.2 or 2.3 tag stored again unsynchronised (flag 0x80, new size), the
// rest of the file after it unchanged; the file as it is when it has no such tag.
inline std::string WithTagUnsynchronised(const std::string& file) {
  if (file.size() < 10 || file.compare(0, 3, "ID3") != 0 || file[3] > 3) return file;
  auto b = [&](int i) { return std::size_t(static_cast<unsigned char>(file[i])); };
  const std::size_t size = std::min(file.size() - 10, b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
  const std::string body = Unsynchronise(file.substr(10, size));
  return file.substr(0, 5) + char(file[5] | 0x80) + Synchsafe(body.size()) + body +
         file.substr(10 + size);
}

}  // namespace id3bytes

// Finds values in "key=value" text blocks and in ICY/HTTP header lines.
#include "text_blocks.h"

#include <cctype>
#include <cstring>

namespace tags {

namespace {

// Compares only the first prefix.size() bytes, folding each byte with std::tolower (in the C
// locale in effect) after widening it to unsigned char.
bool StartsWithNoCase(const char* text, std::size_t len, const std::string& prefix) {
  if (len < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

std::string FindKeyValue(const char* data, std::size_t size, const std::string& key) {
  if (!data) return {};
  std::size_t pos = 0;
  while (pos < size) {
    const char* text = data + pos;
    // strnlen bounds each text by the bytes left, so a last text without its NUL still ends at the
    // block's end.
    std::size_t len = strnlen(text, size - pos);
    if (len == 0) break;
    // The key matches only when '=' follows it directly: key "ARTIST" and text "artist=X" (length
    // 8 > 6, '=' at offset 6) give "X".
    if (len > key.size() && text[key.size()] == '=' && StartsWithNoCase(text, len, key))
      return std::string(text + key.size() + 1, len - key.size() - 1);
    pos += len + 1;
  }
  return {};
}

std::string FindHeader(const char* data, std::size_t size, const std::string& name) {
  if (!data) return {};
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && data[end] != '\n' && data[end] != '\0') ++end;
    const char* line = data + pos;
    std::size_t len = end - pos;
    // A trailing carriage return is dropped, so CRLF lines work and a bare "\r\n" counts as the
    // empty line that ends the block.
    if (len > 0 && line[len - 1] == '\r') --len;
    if (len == 0) break;
    if (len > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, len, name)) {
      std::size_t v = name.size() + 1;
      while (v < len && line[v] == ' ') ++v;
      return std::string(line + v, len - v);
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace tags

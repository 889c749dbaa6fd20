// Case folding, UTF-8 cutting and UTF-16 conversion for the INI layer.
#include "profile_text.h"

#include "utf8.h"

namespace profile::text {
namespace {

// Lies above U+10FFFF, so no value Decode accepts can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at `s[i]`; sets `len` to its length (1 for an invalid byte, which
// gives kInvalid). Overlong forms, surrogates and values above U+10FFFF are invalid.
char32_t Decode(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int n;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else
    return kInvalid;
  // The n continuation bytes sit at i+1..i+n, so i+n must be a valid index; a lead byte too close
  // to the end is one invalid byte.
  if (i + static_cast<std::size_t>(n) >= s.size()) return kInvalid;  // cut short
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point each length may carry; C0 80 decodes to 0, below 0x80, and is rejected
  // as overlong.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  len = static_cast<std::size_t>(n) + 1;
  return cp;
}


// Lower case of the letters whose case pairs are simple offsets.
char32_t FoldCodePoint(char32_t c) {
  // Covers only ranges where upper and lower case differ by a fixed offset or by the low bit;
  // everything else comes back unchanged.
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  // 0xC0..0xDE gain 0x20 (0xC9 to 0xE9), except 0xD7, which is kept.
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // Latin-1
  // In this range capitals are even and small letters odd, so setting bit 0 lowers: 0x100 becomes
  // 0x101.
  if (c >= 0x100 && c <= 0x137) return c | 1;      // Latin Extended-A
  // Here the parity is reversed: odd values are capitals, so 0x139 becomes 0x13A.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  // Runs after the 0x410 range, so only 0x400..0x40F reach it; they map to 0x450..0x45F.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

void PutUnit(std::string& out, unsigned unit, bool big_endian) {
  // unit is at most 0xFFFF; 0x20AC is written 20 AC big-endian and AC 20 little-endian.
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  if (big_endian) {
    out += hi;
    out += lo;
  } else {
    out += lo;
    out += hi;
  }
}

}  // namespace

// Only blanks and tabs are cut; a string of nothing else gives an empty view.
std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string Fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t cp = Decode(s, i, len);
    // An invalid byte is copied unchanged and Decode has set len to 1, so the rest is still
    // decoded.
    if (cp == kInvalid)
      out += s[i];
    else if (cp < 0x80)
      out += static_cast<char>(FoldCodePoint(cp));
    else
      ::text::AppendUtf8(out, FoldCodePoint(cp));
    i += len;
  }
  return out;
}

// Only Decode's lengths are used, so a valid multi-byte sequence is never split, while each
// invalid byte counts as one character; max_chars 0 gives an empty view.
std::string_view CutToChars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < s.size() && chars < max_chars; ++chars) {
    std::size_t len;
    Decode(s, i, len);
    i += len;
  }
  return s.substr(0, i);
}

std::string Utf8ToUtf16(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    char32_t cp = Decode(text, i, len);
    // Decode reports len 1 here, so each bad byte yields its own U+FFFD.
    if (cp == kInvalid) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600: subtracting 0x10000 leaves 0xF600, giving high unit 0xD800+0x3D = D83D and low
      // unit 0xDC00+0x200 = DE00.
      PutUnit(out, 0xD800 + (cp >> 10), big_endian);
      PutUnit(out, 0xDC00 + (cp & 0x3FF), big_endian);
    } else {
      PutUnit(out, cp, big_endian);
    }
    i += len;
  }
  return out;
}

}  // namespace profile::text

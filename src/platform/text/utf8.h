// UTF-8 helpers shared by every layer that builds or checks UTF-8 text by hand: encoding one code
// point, UTF-16 and Windows-1252 to UTF-8, strict validation and repair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Appends `cp` (a Unicode scalar value) to `out` as UTF-8.
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 bytes (without the byte-order mark) to UTF-8; unpaired surrogates become U+FFFD, an odd
// last byte is dropped.
inline std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> unsigned {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned u = unit(i);
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      unsigned lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

// The sequence that starts at p[i] (i < n): `length` is what its lead byte asks for (0 for a
// byte that cannot lead), `good` how many of its bytes are well-formed so far; the sequence is
// valid when both are equal and not 0. Overlong forms, surrogates and code points above U+10FFFF
// are ill-formed from their second byte.
struct Utf8Sequence {
  std::size_t length = 0;
  std::size_t good = 0;
  bool valid() const { return length > 0 && good == length; }
};

inline Utf8Sequence MeasureUtf8(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned char c = p[i];
  if (c < 0x80) return {1, 1};
  Utf8Sequence seq;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    seq.length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    seq.length = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    seq.length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return seq;
  }
  seq.good = 1;
  while (seq.good < seq.length && i + seq.good < n) {
    const unsigned char b = p[i + seq.good];
    if (seq.good == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    ++seq.good;
  }
  return seq;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequences.
inline bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence seq = MeasureUtf8(p, s.size(), i);
    if (!seq.valid()) return false;
    i += seq.length;
  }
  return true;
}

// Windows-1252 to UTF-8 (the encoding of text written on Windows). The five bytes the code page
// leaves undefined (81 8D 8F 90 9D) map to the C1 controls of the same number, as the Windows
// converter does.
inline std::string Cp1252ToUtf8(std::string_view s) {
  static constexpr unsigned short k80To9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    AppendUtf8(out, (c >= 0x80 && c <= 0x9F) ? k80To9F[c - 0x80] : c);
  }
  return out;
}

// Text from outside as UTF-8: as it is when it is valid UTF-8, else read as Windows-1252 (a
// Latin-1 stream title or tag, a playlist saved on Windows), so it is never shown empty.
inline std::string Utf8OrCp1252(std::string_view s) {
  return IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s);
}

// `s` as valid UTF-8: every ill-formed part (the longest start of a sequence that could still
// have become well-formed, or else one byte) replaced by U+FFFD, as decoders of the web do.
inline std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence seq = MeasureUtf8(p, s.size(), i);
    if (seq.valid()) {
      out.append(s.substr(i, seq.length));
      i += seq.length;
    } else {
      out += "\xEF\xBF\xBD";
      i += seq.good > 0 ? seq.good : 1;
    }
  }
  return out;
}

}  // namespace text

// Entity, escape and tag passes of the podcast readers (see text_decoding.h).
#include "text_decoding.h"

#include "utf8.h"

namespace podcasts::text_decoding {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(unsigned v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; }

// UTF-16 units of the text between two positions: a lead byte of four counts two, continuation
// bytes none, everything else one.
std::size_t Utf16Units(std::string_view s) {
  // Counts the UTF-16 units that ReadReference compares with its limit. For example, "é" (C3 A9)
  // counts 1 and a four-byte emoji counts 2, because its lead byte is 0xF0 or above.
  std::size_t units = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0xF0)
      units += 2;
    else if (c < 0x80 || c >= 0xC0)
      units += 1;
  }
  return units;
}

// A numeric reference at `s[amp]` ("&#"): its value (0 when it is none) and the position just
// after its ";".
struct Reference {
  unsigned value = 0;
  std::size_t end = 0;
};

// Returns value 0 for "no reference", and callers test only that. Trace of "&#x2019;": the ";" is
// 7 bytes on and the text before it is 7 units, so the digits are "x2019", the value is 0x2019 and
// end is amp + 8.
Reference ReadReference(std::string_view s, std::size_t amp) {
  constexpr std::size_t kMaxUnits = 7;  // from the "&" to the ";"
  Reference ref;
  if (s.substr(amp, 2) != "&#") return ref;
  // The ";" lies at most 7 units on; a UTF-8 character is at most 4 bytes for 2 units.
  const std::size_t semi = s.substr(amp, kMaxUnits * 4 + 1).find(';');
  // A reference such as "&#12345678;" has 10 units before its ";" and is refused, so it stays in
  // the text as written.
  if (semi == std::string_view::npos || Utf16Units(s.substr(amp, semi)) > kMaxUnits) return ref;
  std::string_view digits = s.substr(amp + 2, semi - 2);
  unsigned base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  unsigned value = 0;
  // The loop stops at the first byte that is not a digit, so "&#12ab;" reads as 12 and still ends
  // at its ";".
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    value = value * base + d;  // at most 5 digits: no overflow
  }
  // Zero is refused as well ("&#;", "&#x;" or no leading digit), which keeps value 0 free to mean
  // "none". "&#65536;" is past 0xFFFF and stays as written.
  if (value < 1 || value > 0xFFFF) return ref;
  ref.value = value;
  ref.end = amp + semi + 1;
  return ref;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit of "\uXXXX" at `s[i]`, or -1.
long JsonUnit(std::string_view s, std::size_t i) {
  // Needs the full six bytes with exactly four hex digits. The result is therefore 0..0xFFFF, and
  // -1 is the only negative value.
  if (s.size() < i + 6 || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Any byte not of the form 10xxxxxx counts as a start, so ASCII and stray invalid bytes each count
// as one code point.
bool IsUtf8Lead(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }

}  // namespace

void ReplaceChained(std::string& s, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return;
  std::size_t at = s.find(pattern);
  if (at == std::string::npos) return;
  // A replacement that is the start of the pattern makes the pattern again with what follows;
  // that follow-on is consumed as the same replacement.
  const bool chains = pattern.starts_with(replacement) && !replacement.empty();
  const std::string_view rest = pattern.substr(chains ? replacement.size() : 0);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  while (at != std::string::npos) {
    out.append(s, copied, at - copied);
    std::size_t next = at + pattern.size();
    if (chains) {
      while (std::string_view(s).substr(next).starts_with(rest)) next += rest.size();
    }
    out += replacement;
    copied = next;
    // The search resumes after the whole consumed chain, so the replacement is never searched
    // again.
    at = s.find(pattern, next);
  }
  out.append(s, copied);
  s = std::move(out);
}

void ReplaceAll(std::string& s, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return;
  std::size_t at = s.find(pattern);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  // The search resumes at `copied`, past the replaced text, so replacing "a" with "aa" ends. "aaa"
  // with pattern "aa" yields one replacement followed by "a".
  for (; at != std::string::npos; at = s.find(pattern, copied)) {
    out.append(s, copied, at - copied);
    out += replacement;
    copied = at + pattern.size();
  }
  out.append(s, copied);
  s = std::move(out);
}

std::string TagsToLineFeeds(std::string_view s, std::string_view open,
                            std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  while (true) {
    // The match is by `find`, so it is case-sensitive. Any text that begins with `open` counts,
    // for example "<br/>" and "<br class=x>" for "<br".
    const std::size_t at = s.find(open, copied);
    if (at == std::string_view::npos) break;
    const std::size_t gt = s.find('>', at + open.size());
    // When no ">" follows, this `open` and everything after it are copied unchanged below.
    if (gt == std::string_view::npos) break;
    out.append(s.substr(copied, at - copied));
    out += replacement;
    copied = gt + 1;
  }
  out.append(s.substr(copied));
  return out;
}

std::string RemoveTags(std::string_view s) { return TagsToLineFeeds(s, "<", ""); }

std::size_t AppendNumericReference(std::string_view s, std::size_t amp, std::string* out) {
  const Reference ref = ReadReference(s, amp);
  if (ref.value == 0) return 0;
  char32_t cp = ref.value;
  std::size_t end = ref.end;
  // Trace: "&#55357;&#56832;" is high 0xD83D followed by low 0xDE00, which gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600. Both references are taken, 16 bytes.
  if (IsHighSurrogate(ref.value)) {
    // The low half is read exactly at ref.end, so any text between the two references breaks the
    // pair.
    const Reference low = ReadReference(s, ref.end);
    if (IsLowSurrogate(low.value)) {
      cp = 0x10000 + ((ref.value - 0xD800) << 10) + (low.value - 0xDC00);
      end = low.end;
    } else {
      // Only the high reference is consumed here; whatever follows is decoded on its own.
      cp = kReplacement;
    }
  } else if (IsLowSurrogate(ref.value)) {
    cp = kReplacement;
  }
  text::AppendUtf8(*out, cp);
  return end - amp;
}

void DecodeNumericReferences(std::string& s) {
  std::size_t at = s.find("&#");
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (; at != std::string::npos; at = s.find("&#", at)) {
    std::string decoded;
    const std::size_t used = AppendNumericReference(s, at, &decoded);
    if (used == 0) {
      // Nothing is copied for a failed reference; it is later copied with the text around it.
      ++at;  // stays; the search goes on after its "&"
      continue;
    }
    out.append(s, copied, at - copied);
    out += decoded;
    copied = at = at + used;
  }
  out.append(s, copied);
  s = std::move(out);
}

std::string DecodeXmlAttribute(std::string_view v) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size();) {
    if (v[i] != '&') {
      out += v[i++];
      continue;
    }
    // Numeric references are tried first. The `used == 0` guard below lets at most one named
    // entity match.
    std::size_t used = AppendNumericReference(v, i, &out);
    for (const auto& [entity, c] : kEntities) {
      if (used == 0 && v.substr(i).starts_with(entity)) {
        out += c;
        used = entity.size();
      }
    }
    // An unknown entity keeps its "&" and the rest is copied byte by byte. The output is never
    // rescanned, so "&amp;lt;" becomes the text "&lt;".
    if (used == 0) {
      out += '&';
      used = 1;
    }
    i += used;
  }
  return out;
}

std::size_t AppendJsonUnicodeEscape(std::string_view s, std::size_t backslash, std::string* out) {
  const long unit = JsonUnit(s, backslash);
  if (unit < 0) return 0;
  if (IsHighSurrogate(unit)) {
    const long low = JsonUnit(s, backslash + 6);
    if (low >= 0 && IsLowSurrogate(low)) {
      text::AppendUtf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
    // Only 6 bytes are taken, so a following escape is decoded separately.
    text::AppendUtf8(*out, kReplacement);
    return 6;
  }
  // Zero becomes U+FFFD, so a decoded string never holds a NUL.
  text::AppendUtf8(*out, IsLowSurrogate(unit) || unit == 0 ? kReplacement : char32_t(unit));
  return 6;
}

JsonText ReadJsonText(std::string_view s, std::size_t quote) {
  JsonText out;
  for (std::size_t i = quote + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      out.ok = true;
      return out;
    }
    // A backslash that is the last byte is kept literally. The loop then ends without a closing
    // quote and `ok` stays false.
    if (c != '\\' || i + 1 >= s.size()) {
      out.value += c;
      continue;
    }
    switch (const char e = s[i + 1]) {
      case '"':
      case '\\':
      case '/':
        out.value += e;
        break;
      case 'b':
        out.value += '\b';
        break;
      case 'f':
        out.value += '\f';
        break;
      case 'n':
        out.value += '\n';
        break;
      case 'r':
        out.value += '\r';
        break;
      case 't':
        out.value += '\t';
        break;
      case 'u':
        // used - 1 plus the loop's ++i steps over the whole escape. The `continue` skips the ++i
        // at the end of the body.
        if (std::size_t used = AppendJsonUnicodeEscape(s, i, &out.value); used > 0) {
          i += used - 1;
          continue;
        }
        out.value += "\\u";
        break;
      default:  // not an escape JSON knows: kept as written
        out.value += '\\';
        out.value += e;
    }
    ++i;
  }
  return out;
}

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += IsUtf8Lead(c);
  return n;
}

std::string_view FirstCodePoints(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Returns at the start of code point n + 1, so the prefix holds n. For "aé" with n = 1 it
    // returns "a"; for n = 0 it returns "".
    if (IsUtf8Lead(s[i]) && seen++ == n) return s.substr(0, i);
  }
  return s;
}

}  // namespace podcasts::text_decoding

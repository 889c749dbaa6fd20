// Small text passes shared by the podcast readers (feeds, chapter files, episode lines, OPML,
// search answers): entity and escape decoding, tag removal. Each is one forward walk over its
// input, so long texts cost their length. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace podcasts::text_decoding {

// Replaces every `pattern` by `replacement`, the search going on at the replaced text: where the
// replacement begins the pattern again ("&" of "&amp;"), a chain such as "&amp;amp;" collapses
// to "&".
void ReplaceChained(std::string& s, std::string_view pattern, std::string_view replacement);

// Replaces every `pattern` by `replacement`, the search going on after the replacement.
void ReplaceAll(std::string& s, std::string_view pattern, std::string_view replacement);

// Every `open` ("<br") up to the next ">" replaced by `replacement`; one with no ">" after it
// and the rest of the text stay as they are.
std::string TagsToLineFeeds(std::string_view s, std::string_view open,
                            std::string_view replacement);

// Every "<" up to the next ">" removed; a "<" with no ">" after it and the rest stay.
std::string RemoveTags(std::string_view s);

// Decimal ("&#8217;") and hexadecimal ("&#x2019;") references whose ";" lies at most 7
// characters (counted as UTF-16 units, as the feeds' writers count them) after the "&", with a
// value from 1 to 65535 (leading digits only), become that character in UTF-8. A value that is
// half of a surrogate pair is no character by itself: a high half whose reference is followed
// at once by a reference to a low half makes the character of the pair, and any other half
// becomes U+FFFD. References out of range stay as written.
void DecodeNumericReferences(std::string& s);

// The reference at `s[amp]` by the rules of DecodeNumericReferences appended to `out`; the bytes
// it took (both references of a pair), or 0 when it is none (nothing appended).
std::size_t AppendNumericReference(std::string_view s, std::size_t amp, std::string* out);

// An XML attribute value decoded once, in one pass: the five predefined entities and numeric
// references (by the rules above); "&amp;lt;" is the text "&lt;", an unknown entity stays.
std::string DecodeXmlAttribute(std::string_view v);

// At `s[backslash]`: a JSON escape "\uXXXX" (with its low half "\uXXXX" after a high one)
// appended to `out` as UTF-8, a lone half as U+FFFD. The bytes it took (6 or 12); 0 when the
// text there is not such an escape (nothing appended).
std::size_t AppendJsonUnicodeEscape(std::string_view s, std::size_t backslash, std::string* out);

// The JSON string whose opening quote is at `s[quote]`, escapes decoded. `ok` false when it does
// not end before the text does.
struct JsonText {
  bool ok = false;
  std::string value;
};
JsonText ReadJsonText(std::string_view s, std::size_t quote);

// The code points of UTF-8 text (continuation bytes count as none).
std::size_t CodePoints(std::string_view s);
// The first `n` code points of `s`, never cut inside a sequence.
std::string_view FirstCodePoints(std::string_view s, std::size_t n);

}  // namespace podcasts::text_decoding

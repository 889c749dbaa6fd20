// How deep a JSON text nests, checked before it is parsed: answers from the network that nest
// deeper than any real one are refused, since a parse and the walks over its result recurse once
// per level.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// The nesting the program's JSON readers take at the most.
constexpr int kMaxJsonDepth = 64;

// True when no object or array in `json` lies more than `max_depth` levels deep. Brackets inside
// strings do not count; the text need not be valid JSON.
inline bool JsonNestingWithin(std::string_view json, int max_depth = kMaxJsonDepth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace text

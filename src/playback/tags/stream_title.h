// Shoutcast stream titles: the StreamTitle value of a metadata text and its split into artist and
// title. Pure functions over text, safe on any input.
#pragma once

#include <string>

namespace tags {

struct StreamTitleParts {
  std::string artist, title;
};
// Splits a stream title into artist and title.
StreamTitleParts SplitStreamTitle(const std::string& text);
// The StreamTitle value of a Shoutcast metadata text (raw, not split); empty when absent.
std::string StreamTitleValue(const std::string& meta);
// The display form of a metadata text: "artist - title", the title, or the raw value.
std::string StreamTitleFromMeta(const std::string& meta);

}  // namespace tags

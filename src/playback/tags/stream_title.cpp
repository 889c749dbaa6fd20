// Shoutcast stream titles: the StreamTitle of a metadata block (StreamTitle='...';) and its split
// into artist and title.
#include "stream_title.h"

namespace tags {

// Tries three forms in order: `artist - text="title"`, then `title="..."` with an optional
// `artist="..."` anywhere in the text, then a plain `artist - title`. A form is kept only when it
// yields a non-empty part; otherwise the parts are reset and the next form is tried, and the whole
// text becomes the title. For example, "Band - Song" has neither quoted marker, and " - " at
// offset 4 gives artist "Band" and title "Song".
StreamTitleParts SplitStreamTitle(const std::string& text) {
  StreamTitleParts parts;
  // Quoted value after `marker`, up to the next double quote (or the end).
  auto quoted = [&](std::size_t at, std::size_t marker_len) {
    // Runs from just after the marker to the next double quote, or to the end of the text when
    // none follows.
    std::size_t from = at + marker_len;
    std::size_t to = text.find('"', from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  };
  std::size_t at = text.find(" - text=\"");
  if (at != std::string::npos) {
    parts.artist = text.substr(0, at);
    parts.title = quoted(at, 9);
    if (!parts.artist.empty() || !parts.title.empty()) return parts;
    parts = {};
  }
  at = text.find("title=\"");
  if (at != std::string::npos) {
    parts.title = quoted(at, 7);
    std::size_t a = text.find("artist=\"");
    if (a != std::string::npos) parts.artist = quoted(a, 8);
    if (!parts.artist.empty() || !parts.title.empty()) return parts;
    parts = {};
  }
  at = text.find(" - ");
  if (at != std::string::npos) {
    parts.artist = text.substr(0, at);
    parts.title = text.substr(at + 3);
    if (!parts.artist.empty() || !parts.title.empty()) return parts;
    parts = {};
  }
  parts.title = text;
  return parts;
}

// The single-quoted form ends at the first `';`, so an apostrophe inside the value is kept. For
// example, "StreamTitle='Don't Go';StreamUrl='';" gives "Don't Go". Without a `';` the value runs
// to the end, with one trailing quote dropped.
std::string StreamTitleValue(const std::string& meta) {
  const std::string single = "StreamTitle='";
  std::size_t at = meta.find(single);
  if (at != std::string::npos) {
    std::size_t from = at + single.size();
    std::size_t to = meta.find("';", from);
    if (to != std::string::npos) return meta.substr(from, to - from);
    std::string rest = meta.substr(from);
    if (!rest.empty() && rest.back() == '\'') rest.pop_back();
    return rest;
  }
  const std::string dquote = "StreamTitle=\"";
  at = meta.find(dquote);
  if (at != std::string::npos) {
    std::size_t from = at + dquote.size();
    std::size_t to = meta.find('"', from);
    return meta.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return {};
}

std::string StreamTitleFromMeta(const std::string& meta) {
  std::string value = StreamTitleValue(meta);
  if (value.empty()) return {};
  StreamTitleParts parts = SplitStreamTitle(value);
  if (!parts.artist.empty() && !parts.title.empty()) return parts.artist + " - " + parts.title;
  if (!parts.title.empty()) return parts.title;
  // Reached when the split leaves only an artist: "Band - " splits to artist "Band" and an empty
  // title, so the raw "Band - " is shown.
  return value;
}

}  // namespace tags

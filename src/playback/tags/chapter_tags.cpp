// Reads chapter lists from Vorbis comments and from ID3v2 CHAP frames (over the shared frame
// walk, their titles decoded as a tag's title frame is).
#include "chapter_tags.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "byte_readers.h"
#include "id3v2_frames.h"
#include "id3v2_text.h"

namespace tags {

namespace {

// The title of a chapter without one.
std::string Numbered(int n) { return "Chapter " + std::to_string(n); }

// "h:m:s", "m:s" or seconds, each with fractions allowed in the last part; else 0, and 0 for
// a time before the start or not finite ("nan", "inf").
double ParseChapterTime(const std::string& text) {
  int h, m;
  double s, t = 0;
  char tail;
  if (std::sscanf(text.c_str(), "%d:%d:%lf%c", &h, &m, &s, &tail) == 3)
    t = h * 3600.0 + m * 60.0 + s;
  else if (std::sscanf(text.c_str(), "%d:%lf%c", &m, &s, &tail) == 2)
    t = m * 60.0 + s;
  else if (std::sscanf(text.c_str(), "%lf%c", &s, &tail) == 1)
    t = s;
  return std::isfinite(t) && t > 0 ? t : 0;
}

void SortByStart(std::vector<Chapter>& chapters) {
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
}

// The title in the sub-frames of a CHAP frame: the first TIT2 of two bytes or more; empty when
// there is none or it cannot be read.
std::string ChapterTitle(std::string_view sub_frames, int version) {
  Id3v2FrameWalker walk(sub_frames, version);
  Id3v2FrameView frame;
  while (walk.Next(&frame)) {
    if (frame.id != "TIT2" || (frame.readable && frame.data.size() < 2)) continue;
    return frame.readable ? DecodeTextFrame(frame.data, false) : "";
  }
  return {};
}

}  // namespace

std::vector<Chapter> VorbisChapters(const std::vector<char>& block) {
  struct Entry {
    bool has_start = false, has_name = false;
    double start = 0;
    std::string name;
  };
  std::map<long, Entry> entries;
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = std::find(block.begin() + at, block.end(), '\0') - block.begin();
    std::string item(block.begin() + at, block.begin() + end);
    at = end + 1;
    if (item.empty()) break;
    if (item.size() < 7 || strncasecmp(item.c_str(), "CHAPTER", 7) != 0) continue;
    std::size_t d = 7;
    long number = 0;
    while (d < item.size() && std::isdigit(static_cast<unsigned char>(item[d])) &&
           number < 100000) {
      number = number * 10 + (item[d++] - '0');
    }
    if (number == 0) continue;
    std::string rest = item.substr(d);
    if (rest.size() >= 5 && strncasecmp(rest.c_str(), "NAME=", 5) == 0) {
      entries[number].name = rest.substr(5);
      entries[number].has_name = true;
    } else if (!rest.empty() && rest[0] == '=') {
      entries[number].start = ParseChapterTime(rest.substr(1));
      entries[number].has_start = true;
    }
  }
  std::vector<Chapter> chapters;
  for (const auto& [number, e] : entries) {
    if (!(e.start > 0 || number == 1)) continue;
    chapters.push_back({e.start, e.has_name ? e.name : Numbered(static_cast<int>(number))});
  }
  // Numbered in one order, timed in another: the list goes by time.
  SortByStart(chapters);
  return chapters;
}

std::vector<Chapter> Id3v2Chapters(const std::vector<char>& block) {
  std::vector<Chapter> chapters;
  Id3v2FrameWalker walk(std::string_view(block.data(), block.size()));
  Id3v2FrameView frame;
  while (walk.Next(&frame)) {
    if (frame.id != "CHAP" || !frame.readable) continue;
    // Element id and its NUL, start and end times (ms), start and end byte offsets, sub-frames.
    const std::size_t id_len = std::min(frame.data.find('\0'), frame.data.size());
    if (id_len + 1 + 16 > frame.data.size()) continue;
    Chapter c;
    c.start = bytes::BigEndian32(frame.data.data() + id_len + 1) / 1000.0;
    c.title = ChapterTitle(frame.data.substr(id_len + 1 + 16), walk.version());
    if (c.title.empty()) c.title = Numbered(static_cast<int>(chapters.size()) + 1);
    chapters.push_back(std::move(c));
  }
  SortByStart(chapters);
  return chapters;
}

}  // namespace tags

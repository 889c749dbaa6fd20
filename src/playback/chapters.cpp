// Chapters: the guarded list and filling it from the channel's tags or its container.
#include "chapters.h"

#include "cue_tracks.h"

#include <mutex>
#include <string>
#include <string_view>

namespace playback {

namespace {

// ---- The list: UI thread and the sync thread (late reload) ----
std::mutex g_mutex;
// Replaced whole under g_mutex; Chapters hands out copies, so readers never hold a reference into
// it.
std::vector<Chapter> g_chapters;  // guarded by g_mutex
// Set only by a non-empty SetExternalChapters and cleared by the next LoadChapters, which then
// leaves the list untouched.
bool g_external_pending = false;  // guarded by g_mutex

// Cuts all ASCII white space, wider than the INI layer's Trim; a title of only white space comes
// back empty.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::vector<Chapter> ContainerChapters(const std::vector<audio::ChapterMark>& marks) {
  std::vector<Chapter> out;
  out.reserve(marks.size());
  for (const audio::ChapterMark& m : marks) {
    Chapter c;
    c.start = m.start;
    c.title = std::string(Trimmed(m.title));
    // out.size()+1 is the mark's 1-based place, so an untitled third mark becomes "Chapter 3".
    if (c.title.empty()) c.title = "Chapter " + std::to_string(out.size() + 1);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Chapter> Chapters() {
  std::lock_guard lock(g_mutex);
  return g_chapters;
}

void LoadChapters(audio::HCHANNEL channel, const std::string& entry) {
  std::vector<Chapter> found;
  {
    std::lock_guard lock(g_mutex);
    if (g_external_pending) {
      g_external_pending = false;
      return;
    }
    // The list is emptied before the tags are read, and the lock is dropped during the reads, so
    // readers meanwhile get an empty list rather than the previous media's.
    g_chapters.clear();
  }
  if (!channel) return;
  // A CUE entry's chapters come only from the container, since tag chapters count from the file's
  // start and not the track's.
  if (ParseCueEntry(entry)) {
    found = ContainerChapters(audio::ChannelGetChapters(channel));
  } else {
    found = VorbisChapters(audio::ChannelGetTags(channel, audio::TAG_OGG));
    if (found.empty()) found = Id3v2Chapters(audio::ChannelGetTags(channel, audio::TAG_ID3V2));
    if (found.empty()) found = ContainerChapters(audio::ChannelGetChapters(channel));
    if (found.empty() && !entry.empty()) found = SidecarCueChapters(entry);
  }
  std::lock_guard lock(g_mutex);
  g_chapters = std::move(found);
}

void SetExternalChapters(std::vector<Chapter> chapters) {
  std::lock_guard lock(g_mutex);
  // An empty list clears the flag, so the next open fills the list as usual.
  g_external_pending = !chapters.empty();
  g_chapters = std::move(chapters);
}

}  // namespace playback

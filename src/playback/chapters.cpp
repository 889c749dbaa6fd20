// Chapters: the guarded list and filling it from the channel's tags.
#include "chapters.h"

#include <mutex>

namespace playback {

namespace {

// ---- The list: UI thread and the sync thread (late reload) ----
std::mutex g_mutex;
std::vector<Chapter> g_chapters;  // guarded by g_mutex
bool g_external_pending = false;  // guarded by g_mutex

}  // namespace

std::vector<Chapter> Chapters() {
  std::lock_guard lock(g_mutex);
  return g_chapters;
}

void LoadChapters(audio::HCHANNEL channel) {
  std::vector<Chapter> found;
  {
    std::lock_guard lock(g_mutex);
    if (g_external_pending) {
      g_external_pending = false;
      return;
    }
    g_chapters.clear();
  }
  if (!channel) return;
  found = VorbisChapters(audio::ChannelGetTags(channel, audio::TAG_OGG));
  if (found.empty()) found = Id3v2Chapters(audio::ChannelGetTags(channel, audio::TAG_ID3V2));
  std::lock_guard lock(g_mutex);
  g_chapters = std::move(found);
}

void SetExternalChapters(std::vector<Chapter> chapters) {
  std::lock_guard lock(g_mutex);
  g_external_pending = !chapters.empty();
  g_chapters = std::move(chapters);
}

}  // namespace playback

// Chapters: the guarded list, filling it from the channel's tags, and moving between chapters.
#include "chapters.h"

#include <mutex>

#include "player.h"
#include "speech.h"
#include "tr.h"
#include "transport.h"

namespace {

// ---- The list: UI thread and the sync thread (late reload) ----
std::mutex g_mutex;
std::vector<Chapter> g_chapters;  // guarded by g_mutex
bool g_external_pending = false;  // guarded by g_mutex

void AnnounceChapter(std::size_t index, const Chapter& chapter) {
  std::string text = Tr("Chapter ") + std::to_string(index + 1);
  if (!chapter.title.empty()) text += ": " + chapter.title;
  Speak(text);
}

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

bool NextChapter() {
  std::vector<Chapter> list = Chapters();
  if (list.empty() || !Player().output) return false;
  double position = GetPosition();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].start > position + 0.5) {
      SeekAbsolute(list[i].start);
      AnnounceChapter(i, list[i]);
      return true;
    }
  }
  return false;
}

bool PreviousChapter() {
  std::vector<Chapter> list = Chapters();
  if (list.empty() || !Player().output) return false;
  double position = GetPosition();
  int i = -1;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].start <= position) i = static_cast<int>(k);
  }
  if (i < 0) {
    SeekAbsolute(0);
  } else if (position > list[i].start + 3) {
    SeekAbsolute(list[i].start);
    AnnounceChapter(i, list[i]);
  } else if (i > 0) {
    SeekAbsolute(list[i - 1].start);
    AnnounceChapter(i - 1, list[i - 1]);
  } else {
    SeekAbsolute(0);
    Speak(Tr("Beginning"));
  }
  return true;
}

// Internet-radio stream titles on the playing channel: its current title, and the handler of a new
// title (song history, speech, window title). The parsers are in tags/stream_title.h.
#include "now_playing_stream_titles.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "now_playing_lookups.h"
#include "stream_title.h"
#include "playback_settings.h"
#include "shell.h"
#include "speech.h"
#include "utf8.h"

namespace playback {

std::string CurrentStreamTitle(audio::HCHANNEL channel) {
  if (!channel) return {};
  std::vector<char> meta = audio::ChannelGetTags(channel, audio::TAG_META);
  if (meta.empty()) return {};
  std::string text(meta.data(), strnlen(meta.data(), meta.size()));
  return text::Utf8OrCp1252(StreamTitleFromMeta(text));
}

namespace {

std::function<void(const std::string&)>& StreamTitleListener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

}  // namespace

void SetStreamTitleListener(std::function<void(const std::string&)> listener) {
  StreamTitleListener() = std::move(listener);
}

void HandleStreamMetadata() {
  std::string title = CurrentStreamTitle(TagChannel());
  if (!title.empty()) {
    if (StreamTitleListener()) StreamTitleListener()(title);
    if (Settings().SpeechTrackChange) Speak(title, true);
  }
  if (shell::MainWindow* w = shell::Main()) w->UpdateWindowTitle();
}

}  // namespace playback

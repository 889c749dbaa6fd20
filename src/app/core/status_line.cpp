// The status line and window title texts: what plays, how far, how loud, in which state.
#include "status_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app_settings.h"
#include "audio.h"
#include "effect_settings.h"
#include "now_playing.h"
#include "player.h"
#include "playlist.h"
#include "tempo.h"
#include "tr.h"
#include "transport.h"
#include "video_backend.h"

namespace app {

namespace {

constexpr const char* kProductName = "Sonderlane";  // the caption, never translated
constexpr const char* kSeparator = " | ";

std::string Format(const std::string& format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
  return buffer;
}

std::string TimeText() {
  if (playback::VideoBackend* video = playback::LoadedVideo()) {
    if (!(video->Duration() > 0)) return "--:-- / --:--";
    return playback::FormatClock(video->Position()) + " / " + playback::FormatClock(video->Duration());
  }
  effects::TempoProcessor* tp = playback::Player().output ? effects::CurrentTempoProcessor() : nullptr;
  if (!tp || !tp->IsActive()) return "--:-- / --:--";
  double length = tp->GetLengthSeconds();
  if (!(length > 0)) return "--:-- / --:--";
  return playback::FormatClock(tp->GetPositionSeconds()) + " / " + playback::FormatClock(length);
}

std::string VolumeText() {
  int percent = static_cast<int>(effects::EffectValue(effects::kVolume) * 100 + 0.5f);
  return TrFormat("Vol: {0}%", percent);
}

// A bitrate the library or a server reports, as whole kbit/s; 0 when it is none we can show.
int WholeKbps(float value) {
  constexpr float kMostKbps = 1e6f;  // far above any audio stream: anything higher is garbage
  return std::isfinite(value) && value >= 1 && value < kMostKbps ? static_cast<int>(value) : 0;
}

bool VariableBitrate(audio::HCHANNEL info) {
  float vbr = 0;
  return info && audio::ChannelGetAttribute(info, audio::ATTRIB_VBR, &vbr) && vbr > 0;
}

void AppendPart(std::string& text, const std::string& part) {
  if (!text.empty()) text += kSeparator;
  text += part;
}

std::string VideoStateText(playback::VideoBackend& video, bool shown) {
  std::string text = Tr(video.IsPlaying() ? "Playing" : video.IsPaused() ? "Paused" : "Stopped");
  if (shown) AppendPart(text, Tr("Video"));
  return text;
}

std::string StateText() {
  const playback::PlayerState& p = playback::Player();
  if (playback::VideoBackend* video = playback::LoadedVideo()) return VideoStateText(*video, p.video_shown);
  if (!p.output) return {};
  std::string text;
  switch (audio::ChannelIsActive(p.output)) {
    case audio::ACTIVE_STOPPED: text = Tr("Stopped"); break;
    case audio::ACTIVE_PLAYING: text = Tr("Playing"); break;
    case audio::ACTIVE_PAUSED: text = Tr("Paused"); break;
    default: break;  // stalled: waiting for network data says nothing
  }
  if (int kbps = StatusBitrate(); kbps > 0)
    AppendPart(text, VariableBitrate(p.info_channel) ? Format("~%d kbps VBR", kbps)
                                                     : Format("%d kbps", kbps));
  // Recording does not exist yet; when it does, its mark ("REC") is added here.
  return text;
}

}  // namespace

int StatusBitrate() {
  const playback::PlayerState& p = playback::Player();
  float attribute = 0;
  if (audio::ChannelGetAttribute(p.info_channel, audio::ATTRIB_BITRATE, &attribute)) {
    if (int kbps = WholeKbps(attribute); kbps > 0) return kbps;
  }
  if (p.bitrate > 0) return p.bitrate;
  if (!p.info_channel) return 0;
  // The header is read as a leading integer ("128" and "128,128" both give 128).
  std::string header = playback::ReadHeader(p.info_channel, "icy-br");
  return WholeKbps(static_cast<float>(std::strtol(header.c_str(), nullptr, 10)));
}

std::optional<StatusLine> StatusLineTexts() {
  if (playback::Player().opening || playback::ThePlaylist().busy) return std::nullopt;
  return StatusLine{TimeText(), VolumeText(), StateText()};
}

std::string WindowTitleText() {
  std::string caption = kProductName;
  const playback::Playlist& pl = playback::ThePlaylist();
  if (!Settings().ShowTitleInWindow || !pl.HasCurrent()) return caption;
  playback::VideoBackend* video = playback::LoadedVideo();
  std::string name = video ? video->MediaTitle() : playback::FoundTrackTitle();
  if (name.empty()) {
    const std::string& entry = pl.entries[pl.current];
    name = playback::IsUrl(entry) ? entry : playback::FileNameOf(entry);
  }
  if (!name.empty()) caption += " - " + name;
  return caption;
}

}  // namespace app

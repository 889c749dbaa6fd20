// Transport: playing, pausing, stopping, seeking by unit, volume, mute, spoken times.
#include "transport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio.h"
#include "dsp_chain.h"
#include "effect_settings.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist_state.h"
#include "shell.h"
#include "speech.h"
#include "tempo.h"
#include "tr.h"
#include "video_backend.h"

namespace playback {

namespace {

// The output stream is gone from the library without the player knowing: forget it (nothing
// is freed) and report true.
bool StaleOutput() {
  // Both conditions are needed. A channel that merely reports stopped keeps its handles; only the
  // library's handle error as well makes the player drop them.
  PlayerState& p = Player();
  if (audio::ChannelIsActive(p.output) == audio::ACTIVE_STOPPED &&
      audio::ErrorGetCode() == audio::ERROR_HANDLE) {
    p.output = 0;
    p.source = 0;
    return true;
  }
  return false;
}

// The active processor with a known length, or null.
effects::TempoProcessor* SeekableProcessor() {
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  // A positive length is required so that the clamps of relative seeks and of the rewind on pause
  // have a real upper bound.
  return (tp->IsActive() && tp->GetLengthSeconds() > 0) ? tp : nullptr;
}

void SpeakTime(double seconds) { Speak(FormatClock(seconds)); }

// Times are spoken for audio with an active processor and for a video.
effects::TempoProcessor* TimedProcessor() {
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  // Unlike SeekableProcessor, no length is required, so the elapsed time can be spoken even when
  // the length is 0.
  return (Player().output && tp->IsActive()) ? tp : nullptr;
}

// The position and length that times are spoken from; false when there are none.
bool SpokenTimes(double& position, double& length) {
  // The video is checked first, so while one is loaded the audio processor is never consulted.
  if (VideoBackend* video = LoadedVideo()) {
    position = video->Position();
    length = video->Duration();
    return true;
  }
  effects::TempoProcessor* tp = TimedProcessor();
  if (!tp) return false;
  position = tp->GetPositionSeconds();
  length = tp->GetLengthSeconds();
  return true;
}

}  // namespace

double GetPosition() {
  if (VideoBackend* video = LoadedVideo()) return video->Position();
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  return (Player().output && tp->IsActive()) ? tp->GetPositionSeconds() : 0;
}

void SeekAbsolute(double seconds) {
  if (VideoBackend* video = LoadedVideo()) {
    video->SeekAbsolute(seconds);
    shell::RefreshStatus();
    return;
  }
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  if (!Player().output || !tp->IsActive()) return;
  // The upper bound is raised to at least 0 because std::clamp requires the high bound to be no
  // lower than the low one. An unknown or zero length then seeks to 0.
  tp->SetPositionSeconds(std::clamp(seconds, 0.0, std::max(tp->GetLengthSeconds(), 0.0)));
  shell::RefreshStatus();
}

void SeekRelative(double delta) {
  if (VideoBackend* video = LoadedVideo()) {
    video->SeekRelative(delta);
    shell::RefreshStatus();
    return;
  }
  PlayerState& p = Player();
  // Seeking is refused while the playlist is busy or an entry is opening. StaleOutput also clears
  // the player's handles when it reports true.
  if (!p.output || ThePlaylist().busy || p.opening || StaleOutput()) return;
  effects::TempoProcessor* tp = SeekableProcessor();
  if (!tp) return;
  // For example, a position of 10 s with a delta of -15 clamps to 0, and with +500 on a 300 s
  // track it clamps to 300.
  tp->SetPositionSeconds(std::clamp(tp->GetPositionSeconds() + delta, 0.0, tp->GetLengthSeconds()));
  shell::RefreshStatus();
}

void PauseCommand() {
  if (VideoBackend* video = LoadedVideo()) {
    video->Pause();
    shell::RefreshStatus();
    return;
  }
  PlayerState& p = Player();
  if (!p.output) return;
  if (p.live) {
    Speak(Tr("Cannot pause live stream"));
    return;
  }
  // The channel is paused before any rewind. The rewind then moves the position back, for example
  // by RewindOnPauseMs 2000 from 1.5 s, which clamps to 0.
  audio::ChannelPause(p.output);
  const int rewind_ms = Settings().RewindOnPauseMs;
  if (rewind_ms > 0 && !ThePlaylist().busy && !p.opening && !StaleOutput()) {
    if (effects::TempoProcessor* tp = SeekableProcessor()) {
      tp->SetPositionSeconds(std::clamp(tp->GetPositionSeconds() - rewind_ms / 1000.0, 0.0,
                                        tp->GetLengthSeconds()));
    }
  }
  shell::RefreshTitleAndStatus();
}

void StopCommand() {
  PlayerState& p = Player();
  // When an open was cancelled, nothing else is stopped.
  if (CancelPendingOpen()) {  // a stream still connecting never plays
    shell::RefreshTitleAndStatus();
    return;
  }
  if (p.kind == MediaKind::Video) {
    LeaveVideo();  // the engine empties, the video area hides, nothing stays loaded
  } else if (p.live) {
    ReleaseStreams();
    p.info_channel = 0;
    p.live = false;
    p.bitrate = 0;
    effects::DestroyTempoProcessor();
  } else if (p.output) {
    // The output stays loaded; only the processor's position goes back to the start, so playing
    // again starts from 0.
    audio::ChannelStop(p.output);
    effects::CurrentTempoProcessor()->SetPositionSeconds(0);
  }
  shell::RefreshTitleAndStatus();
}

void StopKey() {
  if (!HasMedia() && !OpenPending()) {
    Speak(Tr("Nothing playing"));
    return;
  }
  StopCommand();
}

void SetVolume(float value) {
  const effects::EffectSettings& fx = effects::Settings();
  // Without amplification, 1.05 becomes 1.0. The spoken percentage rounds, so 0.456 is spoken as
  // 46%.
  const float maximum = fx.AllowAmplify ? 4.0f : 1.0f;
  const float volume = std::min(std::max(value, 0.0f), maximum);
  // The clamped value is stored, so VolumeUp and VolumeDown step from within the range and
  // repeated presses past a limit stay at it.
  effects::StoreEffectValue(effects::kVolume, volume);
  if (VideoBackend* video = LoadedVideo()) video->SetVolume(volume);
  effects::SetVolumeStage(volume, Player().muted, fx.LegacyVolume);
  if (Settings().SpeechVolume) {
    char text[64];
    std::snprintf(text, sizeof text, Tr("Volume %d%%").c_str(), static_cast<int>(volume * 100 + 0.5f));
    Speak(text);
  }
  shell::RefreshStatus();
}

void VolumeUp() { SetVolume(effects::EffectValue(effects::kVolume) + Settings().VolumeStep); }
void VolumeDown() { SetVolume(effects::EffectValue(effects::kVolume) - Settings().VolumeStep); }

void ToggleMute() {
  PlayerState& p = Player();
  p.muted = !p.muted;
  if (VideoBackend* video = LoadedVideo()) video->SetMute(p.muted);
  // Mute is applied through the volume stage with the stored volume unchanged, so unmuting
  // restores the earlier level.
  effects::SetVolumeStage(effects::EffectValue(effects::kVolume), p.muted,
                          effects::Settings().LegacyVolume);
  Speak(Tr(p.muted ? "Muted" : "Unmuted"));
  shell::RefreshStatus();
}

void SpeakElapsed() {
  double position, length;
  if (SpokenTimes(position, length)) SpeakTime(position);
}

void SpeakRemaining() {
  double position, length;
  // Remaining time is clamped to 0 when the position is past the length, or when the length is 0.
  if (SpokenTimes(position, length)) SpeakTime(std::max(length - position, 0.0));
}

void SpeakTotal() {
  double position, length;
  if (SpokenTimes(position, length)) SpeakTime(length);
}

double ParseJumpTime(const std::string& input) {
  // The text is cut to 64 characters, the same limit as the dialog's box.
  std::string text = input.substr(0, 64);
  int h, m, s, used = 0;
  // %n checks that the whole text was consumed, so "1:30x" fails every form. "1:30" fails the
  // first form (two fields, not three) and gives 90 from the second. "1:2:3" gives 3723. A
  // negative field can make the result negative, which callers treat as invalid.
  if (std::sscanf(text.c_str(), "%d:%d:%d%n", &h, &m, &s, &used) == 3 && used == static_cast<int>(text.size())) {
    return h * 3600.0 + m * 60.0 + s;
  }
  if (std::sscanf(text.c_str(), "%d:%d%n", &m, &s, &used) == 2 && used == static_cast<int>(text.size())) {
    return m * 60.0 + s;
  }
  double seconds;
  if (std::sscanf(text.c_str(), "%lf%n", &seconds, &used) == 1 && used == static_cast<int>(text.size())) {
    return seconds;
  }
  return -1;
}

std::string FormatClock(double seconds) {
  // Fractions are truncated: 3725.9 becomes 3725, which gives h 1, m 2, s 5 and "1:02:05"; 59.9
  // gives "0:59".
  long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  char text[32];
  if (h < 1) {
    std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
  }
  return text;
}

}  // namespace playback

// The sources skipping silence is switched on, and the time it saved.
#include "silence_skip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "playback_settings.h"
#include "player.h"
#include "speech.h"
#include "thread_check.h"
#include "tr.h"

namespace silence {

namespace {

// The decoding streams made to be heard that may still live (the one heard, the one queued
// behind it). A freed handle no longer answers and is dropped.
std::vector<audio::HSTREAM> g_sources;

bool Alive(audio::HSTREAM source) {
  audio::ChannelInfo info;
  return source && audio::ChannelGetInfo(source, &info);
}

void ForgetGone() {
  g_sources.erase(std::remove_if(g_sources.begin(), g_sources.end(),
                                 [](audio::HSTREAM s) { return !Alive(s); }),
                  g_sources.end());
}

audio::DWORD ThresholdNow() {
  const playback::PlaybackSettings& s = playback::Settings();
  return s.SkipSilence ? static_cast<audio::DWORD>(std::clamp(s.SkipSilenceMs, 100, 5000)) : 0;
}

void Apply(audio::HSTREAM source) { audio::StreamSetSilenceSkip(source, ThresholdNow()); }

}  // namespace

void OnSourceCreated(audio::HSTREAM source, const std::string&) {
  SL_ASSERT_UI_THREAD();
  ForgetGone();
  if (std::find(g_sources.begin(), g_sources.end(), source) == g_sources.end())
    g_sources.push_back(source);
  if (ThresholdNow() > 0) Apply(source);
}

void SetSkipSilence(bool on) {
  SL_ASSERT_UI_THREAD();
  playback::Settings().SkipSilence = on;
  ApplyThreshold();
}

void ApplyThreshold() {
  ForgetGone();
  for (audio::HSTREAM source : g_sources) Apply(source);
}

void ToggleSkipSilence() {
  SetSkipSilence(!playback::Settings().SkipSilence);
  Speak(Tr(playback::Settings().SkipSilence ? "Skip silence on" : "Skip silence off"));
}

double SecondsSavedInFileHeard() {
  const audio::HSTREAM heard = playback::Player().info_channel;
  const double seconds = heard ? audio::StreamGetSilenceSkipped(heard) : 0.0;
  return seconds > 0 ? seconds : 0.0;
}

std::string SavedText(double seconds) {
  if (!(seconds > 0)) return Tr("No silence skipped");
  const long whole = std::lround(seconds);
  if (whole < 1) return Tr("Saved less than 1 second");
  const long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  if (h > 0) return TrFormat("Saved {0} hours, {1} minutes, {2} seconds", h, m, s);
  if (m > 0) return TrFormat("Saved {0} minutes, {1} seconds", m, s);
  return TrFormat("Saved {0} seconds", s);
}

void SpeakTimeSaved() { Speak(SavedText(SecondsSavedInFileHeard())); }

}  // namespace silence

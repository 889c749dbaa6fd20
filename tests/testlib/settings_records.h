// Test support: every subsystem's settings record at once, to compare before and after, and to
// put back at its defaults. Header only; the test links every group's library (sl_app_core).
#pragma once

#include "app_settings.h"
#include "effect_settings.h"
#include "loudness_settings.h"
#include "playback_settings.h"
#include "podcast_settings.h"
#include "radio_settings.h"
#include "recording_settings.h"
#include "video_settings.h"
#include "youtube_settings.h"

namespace testsupport {

// A copy of every record as it is when made.
struct SettingsRecords {
  app::AppSettings app = app::Settings();
  playback::PlaybackSettings playback = playback::Settings();
  effects::EffectSettings effects = effects::Settings();
  youtube::YouTubeSettings youtube = youtube::Settings();
  podcasts::PodcastSettings podcasts = podcasts::Settings();
  recording::RecordingSettings recording = recording::Settings();
  video::VideoSettings video = video::Settings();
  radio::RadioSettings radio = radio::Settings();
  loudness::LoudnessSettings loudness = loudness::Settings();
  bool operator==(const SettingsRecords&) const = default;
};

// The reset functions of every record, in the order of app::SettingsGroups.
inline constexpr void (*kResetEverySettingsRecord[])() = {
    playback::ResetSettings, effects::ResetSettings,   app::ResetSettings,   youtube::ResetSettings,
    podcasts::ResetSettings, recording::ResetSettings, video::ResetSettings,  radio::ResetSettings,
    loudness::ResetSettings,
};

inline void ResetEverySettingsRecord() {
  for (auto reset : kResetEverySettingsRecord) reset();
}

}  // namespace testsupport

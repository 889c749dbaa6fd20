// The settings file's groups joined from the subsystems that own them, and their order of writing.
#include "settings_groups.h"

#include "app_settings.h"
#include "effect_settings.h"
#include "loudness_settings.h"
#include "playback_settings.h"
#include "podcast_settings.h"
#include "radio_settings.h"
#include "recording_settings.h"
#include "settings_file.h"
#include "video_settings.h"
#include "youtube_settings.h"

namespace app {

settingsfile::Groups SettingsGroups() {
  return {
      playback::PlaybackSettingsGroup(),   effects::EffectSettingsGroup(),
      app::AppSettingsGroup(),             youtube::YouTubeSettingsGroup(),
      podcasts::PodcastSettingsGroup(),    recording::RecordingSettingsGroup(),
      video::VideoSettingsGroup(),         radio::RadioSettingsGroup(),
      loudness::LoudnessSettingsGroup(),
  };
}

settingsfile::WriteOrder SettingsWriteOrder() {
  return {
      .sections = {"Playback", "Advanced", "SoundTouch", "Speedy", "Signalsmith", "Effects",
                   "MIDI", "YouTube", "Downloads", "Recording", "Speech", "Movement", "Video",
                   "General", "DSPEffects", "DSPParams",
                   // Sections added since come here, before the recent files: a list empty by
                   // default, so a file saved with the defaults and saved again later with
                   // recent files gets the same order as a new one.
                   "Radio", "Podcasts", "RecentFiles"},
      .keys =
          {
              {"Playback",
               {"DeviceName", "RewindOnPauseMs", "AllowAmplify", "RememberState",
                "RememberPosMinutes", "BringToFront", "MinimizeToTray", "LoadFolder",
                "RegisterFileTypes", "VolumeStep", "ShowTitleInWindow", "Volume", "Pitch",
                "Tempo", "Rate", "Shuffle", "AutoAdvance", "RepeatMode", "PlaylistFollow",
                "CheckForUpdates", "AllowMultipleInstances"}},
              {"Advanced",
               {"BufferSize", "UpdatePeriod", "TempoAlgorithm", "LegacyVolume",
                "DisableBatchDelay", "EQBassFreq", "EQMidFreq", "EQTrebleFreq"}},
          },
  };
}

void UseAppSettingsGroups() { UseSettingsGroups(SettingsGroups(), SettingsWriteOrder()); }

}  // namespace app

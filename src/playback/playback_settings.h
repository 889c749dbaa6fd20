// The playback subsystem's settings: the output device and buffers, what pausing and position
// memory do, the playlist's modes, MIDI, what is spoken, the seek units and the recent files;
// and their rows in the settings file. UI thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "settings_rows.h"

namespace playback {

struct PlaybackSettings {
  // ---- [Playback] ----
  std::string DeviceName;  // output device by name; empty = the system default
  int RewindOnPauseMs = 0;
  bool RememberState = false;  // the playlist and position are kept across runs
  int RememberPosMinutes = 0;  // positions are remembered for media at least this long
  bool LoadFolder = false;
  float VolumeStep = 0.02f;  // factor 0.01..0.25, stored as percent
  bool Shuffle = false;
  bool AutoAdvance = true;
  int RepeatMode = 0;  // 0 off, 1 track, 2 all
  bool PlaylistFollow = true;
  bool SkipSilence = false;  // pauses longer than SkipSilenceMs are cut to it
  int SkipSilenceMs = 500;   // ms, 100..5000

  // ---- [Advanced] ----
  int BufferSize = 500;    // ms, 100..5000
  int UpdatePeriod = 100;  // ms, 5..500

  // ---- [MIDI] ----
  std::string SoundFont;  // empty = the soundfont the system installs
  int MaxVoices = 128;    // 1..1000
  bool SincInterp = false;

  // ---- [Speech] ----
  bool SpeechTrackChange = false;
  bool SpeechVolume = true;
  bool SpeechEffect = true;

  // ---- [Movement] ----
  // The seek units in the cycle, by index: 1, 5, 10, 30 s; 1, 5, 10, 30 min; 1 h; 1, 5, 10 tracks.
  std::array<bool, 12> SeekUnits = {false, true,  false, false, false, false,
                                    false, false, false, false, false, false};
  bool ChapterSeek = true;
  int CurrentSeek = 1;  // 0..11, a unit that is switched on (12 = chapters, not stored)

  // ---- [RecentFiles] ----
  std::vector<std::string> RecentFiles;  // most recent first, at most 10

  friend bool operator==(const PlaybackSettings&, const PlaybackSettings&) = default;
};

// The process-wide record.
PlaybackSettings& Settings();
// Every field back to its default (tests).
void ResetSettings();

// The record's rows in the settings file ([RecentFiles] is read by LoadEffectSettings, the rest
// by LoadSettings). After reading: CurrentSeek checked against the units that are switched on.
settingsfile::Group PlaybackSettingsGroup();

}  // namespace playback

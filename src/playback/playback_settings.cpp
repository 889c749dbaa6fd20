// The playback subsystem's record and its rows in the settings file.
#include "playback_settings.h"

#include <climits>

#include "thread_check.h"

namespace playback {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = PlaybackSettings;
using Key = settingsfile::Key<S>;

template <std::size_t I>
bool& SeekUnit(S& s) {
  return s.SeekUnits[I];
}

// CurrentSeek is read as stored and corrected in AfterRead, because whether it is valid depends on
// the Movement rows read alongside it.
const Key kKeys[] = {
    {"Playback", "DeviceName", &S::DeviceName, Rule::None, 0, 0, 255},
    {"Playback", "RewindOnPauseMs", &S::RewindOnPauseMs, Rule::Clamp, 0, INT_MAX},
    {"Playback", "RememberState", &S::RememberState},
    {"Playback", "RememberPosMinutes", &S::RememberPosMinutes},
    {"Playback", "LoadFolder", &S::LoadFolder},
    {"Playback", "VolumeStep", &S::VolumeStep, Rule::Percent, 0.01, 0.25},
    {"Playback", "Shuffle", &S::Shuffle},
    {"Playback", "AutoAdvance", &S::AutoAdvance},
    {"Playback", "RepeatMode", &S::RepeatMode, Rule::ZeroOutside, 0, 2},
    {"Playback", "PlaylistFollow", &S::PlaylistFollow},
    {"Playback", "SkipSilence", &S::SkipSilence},
    {"Playback", "SkipSilenceMs", &S::SkipSilenceMs, Rule::Clamp, 100, 5000},

    {"Advanced", "BufferSize", &S::BufferSize, Rule::Clamp, 100, 5000},
    {"Advanced", "UpdatePeriod", &S::UpdatePeriod, Rule::Clamp, 5, 500},

    {"MIDI", "SoundFont", &S::SoundFont, Rule::None, 0, 0, 259},
    {"MIDI", "MaxVoices", &S::MaxVoices, Rule::Clamp, 1, 1000},
    {"MIDI", "SincInterp", &S::SincInterp},

    {"Speech", "TrackChange", &S::SpeechTrackChange},
    {"Speech", "Volume", &S::SpeechVolume},
    {"Speech", "Effect", &S::SpeechEffect},

    {"Movement", "Seek1s", &SeekUnit<0>},
    {"Movement", "Seek5s", &SeekUnit<1>},
    {"Movement", "Seek10s", &SeekUnit<2>},
    {"Movement", "Seek30s", &SeekUnit<3>},
    {"Movement", "Seek1m", &SeekUnit<4>},
    {"Movement", "Seek5m", &SeekUnit<5>},
    {"Movement", "Seek10m", &SeekUnit<6>},
    {"Movement", "Seek30m", &SeekUnit<7>},
    {"Movement", "Seek1h", &SeekUnit<8>},
    {"Movement", "Seek1t", &SeekUnit<9>},
    {"Movement", "Seek5t", &SeekUnit<10>},
    {"Movement", "Seek10t", &SeekUnit<11>},
    {"Movement", "ChapterSeek", &S::ChapterSeek},
    {"Movement", "CurrentSeek", &S::CurrentSeek},  // checked against the units after reading

    // File0 .. File9, empty values skipped.
    {"RecentFiles", "File", &S::RecentFiles, Rule::None, 0, 10, 259, ReadBy::LoadEffectSettings},
};

// A stored CurrentSeek outside 0..11 or naming a unit that is off becomes the first unit that is
// on, else 1.
int ValidCurrentSeek(const S& s) {
  // n is 12, the size of SeekUnits.
  const int n = static_cast<int>(s.SeekUnits.size());
  // The stored unit is kept only when it is in range and switched on. For example, CurrentSeek 4
  // with unit 4 off and units 1 and 3 on returns 1.
  if (s.CurrentSeek >= 0 && s.CurrentSeek < n &&
      s.SeekUnits[static_cast<std::size_t>(s.CurrentSeek)])
    return s.CurrentSeek;
  for (int i = 0; i < n; ++i) {
    if (s.SeekUnits[static_cast<std::size_t>(i)]) return i;
  }
  // Reached only when every unit is off; index 1 is returned even then.
  return 1;
}

// Only the LoadSettings pass corrects CurrentSeek, since the LoadEffectSettings pass reads just
// [RecentFiles] and not the Movement rows.
void AfterRead(ReadBy pass) {
  if (pass == ReadBy::LoadSettings) Settings().CurrentSeek = ValidCurrentSeek(Settings());
}

}  // namespace

// A function-local static created on the first call; the assert restricts every access to the UI
// thread.
PlaybackSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static PlaybackSettings settings;
  return settings;
}

// Assigns a default-constructed record: RecentFiles empties, and SeekUnits returns to only unit 1
// switched on.
void ResetSettings() { Settings() = PlaybackSettings{}; }

// BindRows ties the rows to the one process-wide record, so reading the file writes straight into
// Settings(), and AfterRead runs after each pass.
settingsfile::Group PlaybackSettingsGroup() {
  return {"playback", settingsfile::BindRows<S>(Settings(), kKeys), AfterRead, nullptr};
}

}  // namespace playback

// Effect presets: named snapshots of the effect state (which stream effects are in the effect
// cycle, pitch, tempo and rate, the reverb variant, the DSP effect switches, the mono switch and
// every effect parameter but the volume), kept in the settings file: the list in [Presets] (Count, Name0..),
// each preset in its own section "Preset_<name>". Nothing is cached: every call reads the file.
// UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace presets {

// The names in list order (each at most 127 characters), empty values skipped.
std::vector<std::string> ReadPresetList();
// Replaces the list: the old Name keys go, Count and the names are written in order. False when
// the file could not be written.
bool WritePresetList(const std::vector<std::string>& names);

// Writes the current state into the preset's section and adds the name to the list when it is
// not there (exact comparison). False for an empty name or when the file could not be written.
bool SavePreset(const std::string& name);
// Applies a saved preset: false (and nothing changed) for an empty name or a section without
// Pitch. Values missing from the section keep the current ones.
bool LoadPreset(const std::string& name);
// Removes the preset's section and every list entry of that name; true when an entry went.
bool DeletePreset(const std::string& name);

// A name typed in the save dialog as it is stored: at most 127 characters, blanks and tabs
// trimmed from both ends, CR, LF, '=', '[' and ']' each replaced by '_'.
std::string CleanPresetName(std::string_view typed);

}  // namespace presets

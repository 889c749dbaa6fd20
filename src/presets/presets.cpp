// Effect presets in the settings file, read and written through the profile layer.
#include "presets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dsp_chain.h"
#include "effect_settings.h"
#include "profile.h"
#include "settings_file.h"
#include "stream_effects.h"

namespace presets {

namespace {

constexpr std::string_view kList = "Presets";
constexpr std::size_t kMaxNameChars = 127;
// Parameter ids run from 1 to this value. Id 0 is neither written by SavePreset nor read by
// LoadPreset.
constexpr int kLastParam = effects::kEffectParamCount - 1;

std::string SectionOf(const std::string& name) { return "Preset_" + name; }

// Text longer than 63 characters is cut by snprintf. For example, 1.5 with "%.4f" gives "1.5000".
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Index 0..3 maps to Volume, Pitch, Tempo, Rate, the order of the keys StreamEnabled0..3. Callers
// pass only 0..3.
bool* CycleFlag(int index) {
  effects::EffectSettings& s = effects::Settings();
  bool* flags[4] = {&s.EffectsVolume, &s.EffectsPitch, &s.EffectsTempo, &s.EffectsRate};
  return flags[index];
}

// A value as written by SavePreset or by hand: a number, else `current`.
float ReadFloat(const profile::Profile& p, const std::string& section, const std::string& key,
                float current) {
  const std::string text = p.GetString(section, key, "");
  if (text.empty()) return current;
  char* end = nullptr;
  // strtof reads the leading number, so "1.25x" gives 1.25 while "abc" leaves end at the start and
  // gives `current`.
  const float v = std::strtof(text.c_str(), &end);
  return end == text.c_str() ? current : v;
}

bool ReadFlag(const profile::Profile& p, const std::string& section, const std::string& key, bool current) {
  // Any nonzero integer means on; a missing key keeps `current`.
  return p.GetInt(section, key, current ? 1 : 0) != 0;
}

void PutList(profile::Profile& p, const std::vector<std::string>& names) {
  const int old_count = p.GetInt(kList, "Count", 0);
  // The old Name keys are deleted first, so a shorter list leaves none behind. Going from 3 names
  // to 2 removes Name2.
  for (int i = 0; i < old_count; ++i) p.DeleteKey(kList, "Name" + std::to_string(i));
  p.SetInt(kList, "Count", static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) p.SetString(kList, "Name" + std::to_string(i), names[i]);
}

std::vector<std::string> ListOf(const profile::Profile& p) {
  std::vector<std::string> names;
  const int count = p.GetInt(kList, "Count", 0);
  for (int i = 0; i < count; ++i) {
    std::string name = p.GetString(kList, "Name" + std::to_string(i), "", kMaxNameChars);
    // Empty names are dropped, so positions in the result can differ from the Name numbers in the
    // file.
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::vector<std::string> ReadPresetList() { return ListOf(profile::Profile(SettingsFilePath())); }

bool WritePresetList(const std::vector<std::string>& names) {
  profile::Profile p(SettingsFilePath());
  PutList(p, names);
  return p.Save();
}

bool SavePreset(const std::string& name) {
  if (name.empty()) return false;
  profile::Profile p(SettingsFilePath());
  const std::string section = SectionOf(name);
  const effects::EffectSettings& s = effects::Settings();
  for (int i = 0; i < 4; ++i) p.SetInt(section, "StreamEnabled" + std::to_string(i), *CycleFlag(i) ? 1 : 0);
  p.SetString(section, "Pitch", Format("%.4f", effects::EffectValue(effects::kPitch)));
  p.SetString(section, "Tempo", Format("%.4f", effects::EffectValue(effects::kTempo)));
  p.SetString(section, "Rate", Format("%.4f", effects::EffectValue(effects::kRate)));
  p.SetInt(section, "ReverbAlgorithm", s.ReverbAlgorithm);
  for (int i = 0; i < effects::kDspEffectCount; ++i) {
    p.SetInt(section, "DSPEnabled" + std::to_string(i), s.DspEnabled[static_cast<std::size_t>(i)] ? 1 : 0);
  }
  p.SetInt(section, "Mono", s.Mono ? 1 : 0);
  for (int id = 1; id <= kLastParam; ++id) {
    p.SetString(section, "Param" + std::to_string(id), Format("%.6f", effects::EffectValue(id)));
  }
  // The list is updated in the same profile as the section, so the one Save below writes both.
  std::vector<std::string> names = ListOf(p);
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    names.push_back(name);
    PutList(p, names);
  }
  return p.Save();
}

bool LoadPreset(const std::string& name) {
  if (name.empty()) return false;
  const profile::Profile p(SettingsFilePath());
  const std::string section = SectionOf(name);
  // Pitch is the marker of a saved preset; without it nothing is changed.
  if (!p.HasKey(section, "Pitch")) return false;
  // Pitch, tempo and rate are applied with the other parameters below; Param1..3 hold them too
  // and come last, so a preset written by hand with only Pitch/Tempo/Rate still gives them.
  float live[4] = {0, ReadFloat(p, section, "Pitch", 0), ReadFloat(p, section, "Tempo", 0),
                   ReadFloat(p, section, "Rate", 1)};
  for (int i = 0; i < 4; ++i) {
    *CycleFlag(i) = ReadFlag(p, section, "StreamEnabled" + std::to_string(i), *CycleFlag(i));
  }
  const int algorithm = p.GetInt(section, "ReverbAlgorithm", effects::Settings().ReverbAlgorithm);
  // A reverb variant out of range is pulled into 0..3; for example, 7 becomes 3.
  effects::SetReverbAlgorithm(std::clamp(algorithm, 0, 3));
  for (int i = 1; i < effects::kDspEffectCount; ++i) {
    const std::string key = "DSPEnabled" + std::to_string(i);
    effects::SetDspEffectEnabled(i, ReadFlag(p, section, key, effects::IsDspEffectEnabled(i)));
  }
  effects::SetMono(ReadFlag(p, section, "Mono", effects::Settings().Mono));
  for (int id = 1; id <= kLastParam; ++id) {
    // Param1..3 default to the Pitch, Tempo and Rate values read above rather than the live ones.
    const float current = id <= 3 ? live[id] : effects::EffectValue(id);
    playback::SetEffectParam(id, ReadFloat(p, section, "Param" + std::to_string(id), current));
  }
  return true;
}

bool DeletePreset(const std::string& name) {
  if (name.empty()) return false;
  profile::Profile p(SettingsFilePath());
  // The section is removed even when the name is not in the list; the result then is still false.
  p.DeleteSection(SectionOf(name));
  std::vector<std::string> names = ListOf(p);
  const auto before = names.size();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  const bool removed = names.size() != before;
  if (removed) PutList(p, names);
  // The result is true only when an entry was removed and the file was saved.
  return p.SaveIfChanged() && removed;
}

std::string CleanPresetName(std::string_view typed) {
  // At most 127 characters: UTF-8 sequences are not split.
  std::size_t end = 0, chars = 0;
  // Each step passes one lead byte and its continuation bytes, so `end` never falls inside a
  // sequence.
  while (end < typed.size() && chars < kMaxNameChars) {
    ++end;
    while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  std::string name(typed.substr(0, end));
  const auto first = name.find_first_not_of(" \t");
  // A name made only of blanks and tabs becomes empty; AcceptSavePreset then saves nothing.
  if (first == std::string::npos) return {};
  // Trimming happens after the cut to 127 characters, so the stored name can be shorter.
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  for (char& c : name) {
    // These characters would otherwise make the name break a key=value line or a [section] header.
    if (c == '\r' || c == '\n' || c == '=' || c == '[' || c == ']') c = '_';
  }
  return name;
}

}  // namespace presets

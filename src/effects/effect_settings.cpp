// The audio effects' record and its rows in the settings file.
#include "effect_settings.h"

#include <utility>
#include <vector>

#include "thread_check.h"

namespace effects {

namespace {

using settingsfile::ReadBy;
using settingsfile::Rule;
using S = EffectSettings;
using Key = settingsfile::Key<S>;

// Id 8's range runs 0.001..0.999, which needs three decimals: with two, 0.001 would be written as
// 0.00 and read back below the minimum.
constexpr std::size_t kDx8HfRatio = 8;  // the one parameter written with three decimals

// Param<Id> and DspEnabled<I> turn one array element into a function, so a Key can bind an element
// the same way it binds a member pointer such as &S::Mono.
template <std::size_t Id>
float& Param(S& s) {
  return s.EffectParams[Id];
}
template <std::size_t I>
bool& DspEnabled(S& s) {
  return s.DspEnabled[I];
}

// The keys of LoadSettings' sections, then those of [DSPEffects].
const Key kKeys[] = {
    {"Playback", "AllowAmplify", &S::AllowAmplify},
    // The upper bound depends on AllowAmplify: applied after reading.
    {"Playback", "Volume", &Param<kVolume>, Rule::Percent, 0.0, 4.0},
    {"Playback", "Pitch", &Param<kPitch>, Rule::Clamp, -12, 12, 1},
    {"Playback", "Tempo", &Param<kTempo>, Rule::Clamp, -75, 200, 1},
    {"Playback", "Rate", &Param<kRate>, Rule::Clamp, 0.25, 4, 2},

    {"Advanced", "TempoAlgorithm", &S::TempoAlgorithm, Rule::ZeroOutside, 0, 2},
    {"Advanced", "LegacyVolume", &S::LegacyVolume},
    {"Advanced", "EQBassFreq", &S::EQBassFreq, Rule::None, 0, 0, 1},
    {"Advanced", "EQMidFreq", &S::EQMidFreq, Rule::None, 0, 0, 1},
    {"Advanced", "EQTrebleFreq", &S::EQTrebleFreq, Rule::None, 0, 0, 1},

    {"SoundTouch", "AntiAliasFilter", &S::AntiAliasFilter},
    {"SoundTouch", "AAFilterLength", &S::AAFilterLength, Rule::Clamp, 8, 128},
    {"SoundTouch", "QuickAlgorithm", &S::QuickAlgorithm},
    {"SoundTouch", "SequenceMs", &S::SequenceMs, Rule::Clamp, 0, 200},
    {"SoundTouch", "SeekWindowMs", &S::SeekWindowMs, Rule::Clamp, 0, 100},
    {"SoundTouch", "OverlapMs", &S::OverlapMs, Rule::Clamp, 0, 50},
    {"SoundTouch", "PreventClick", &S::PreventClick},
    {"SoundTouch", "Algorithm", &S::SoundTouchAlgorithm, Rule::Clamp, 0, 2},

    {"Speedy", "NonlinearSpeedup", &S::NonlinearSpeedup},
    {"Signalsmith", "Preset", &S::SignalsmithPreset, Rule::Clamp, 0, 1},
    {"Signalsmith", "TonalityLimit", &S::TonalityLimit, Rule::Clamp, 0, 20000},

    {"Effects", "ReverbAlgorithm", &S::ReverbAlgorithm, Rule::Clamp, 0, 3},
    {"Effects", "Volume", &S::EffectsVolume},
    {"Effects", "Pitch", &S::EffectsPitch},
    {"Effects", "Tempo", &S::EffectsTempo},
    {"Effects", "Rate", &S::EffectsRate},
    {"Effects", "CurrentEffect", &S::CurrentEffect},  // checked against the cycle after reading
    {"Effects", "RateStepMode", &S::RateStepMode, Rule::ZeroOutside, 0, 1},

    // `Reverb` is written from ReverbAlgorithm.
    {"DSPEffects", "Reverb", &DspEnabled<0>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "Echo", &DspEnabled<1>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "EQ", &DspEnabled<2>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "Compressor", &DspEnabled<3>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "StereoWidth", &DspEnabled<4>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "CenterCancel", &DspEnabled<5>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "Convolution", &DspEnabled<6>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "SpatialAudio", &DspEnabled<7>, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
    {"DSPEffects", "ConvolutionIR", &S::ConvolutionIR, Rule::None, 0, 0, 259,
     ReadBy::LoadEffectSettings},
    {"DSPEffects", "Mono", &S::Mono, Rule::None, 0, 0, 0, ReadBy::LoadEffectSettings},
};

// [DSPParams]: one key per DSP parameter, named, limited and defaulted by the parameter table; a
// missing or empty value gives the table's default.
template <std::size_t Id>
Key DspParamKey() {
  const EffectParamInfo& p = kEffectParams[Id];
  // Name, range and default handling come from the table row. EchoDelay, for example, gets the
  // table's 10..2000.
  const int decimals = Id == kDx8HfRatio ? 3 : 2;
  return {"DSPParams", p.settings_key, &Param<Id>, Rule::ClampOrDefault, p.min, p.max, decimals,
          ReadBy::LoadEffectSettings};
}
template <std::size_t... I>
void AddDspParamKeys(std::vector<Key>& keys, std::index_sequence<I...>) {
  (keys.push_back(DspParamKey<kFirstDspParam + I>()), ...);
}

// A stored CurrentEffect outside 0..3 or naming a stream effect not in the cycle becomes the
// first one in the cycle, else 0.
int ValidCurrentEffect(const S& s) {
  // The indices follow CurrentEffect's numbering (0 Volume .. 3 Rate). For example, CurrentEffect
  // 2 (Tempo) with only Pitch in the cycle gives 1, and with none in the cycle it gives 0.
  const bool in_cycle[4] = {s.EffectsVolume, s.EffectsPitch, s.EffectsTempo, s.EffectsRate};
  // The range test comes before the array read, so a stored -1 or 7 never indexes in_cycle.
  if (s.CurrentEffect >= 0 && s.CurrentEffect < 4 && in_cycle[s.CurrentEffect])
    return s.CurrentEffect;
  for (int i = 0; i < 4; ++i) {
    if (in_cycle[i]) return i;
  }
  return 0;
}

void AfterRead(ReadBy pass) {
  // Only the LoadSettings pass reads AllowAmplify, Volume and the Effects* flags, so the
  // LoadEffectSettings pass must not check them again.
  if (pass != ReadBy::LoadSettings) return;
  S& s = Settings();
  float& volume = s.EffectParams[kVolume];
  const float bound = s.AllowAmplify ? 4.0f : 1.0f;
  // The bound needs AllowAmplify, which is why the Volume row itself allows 0..4. A stored 2.5
  // with AllowAmplify off becomes 1.0; -0.2 becomes 0.
  volume = volume < 0.0f ? 0.0f : (volume > bound ? bound : volume);
  s.CurrentEffect = ValidCurrentEffect(s);
}

void BeforeWrite() {
  S& s = Settings();
  // The written Reverb key always matches the algorithm. Algorithm 2 writes true, and 0 writes
  // false whatever the flag held.
  s.DspEnabled[0] = s.ReverbAlgorithm > 0;  // the reverb flag follows the algorithm
}

}  // namespace

std::array<float, kEffectParamCount> EffectSettings::DefaultEffectParams() {
  // `v{}` starts every entry at zero. Because the table has exactly kEffectParamCount rows with
  // ids 0..38, each entry is then overwritten by its row's default.
  std::array<float, kEffectParamCount> v{};
  for (const EffectParamInfo& p : kEffectParams)
    v[static_cast<std::size_t>(p.id)] = p.default_value;
  return v;
}

EffectSettings& Settings() {
  // The record is a function-local static built on the first call; the assert makes every reader
  // and writer of it run on the UI thread.
  SL_ASSERT_UI_THREAD();
  static EffectSettings settings;
  return settings;
}

// A fresh EffectSettings also rebuilds EffectParams from the table through DefaultEffectParams.
void ResetSettings() { Settings() = EffectSettings{}; }

float EffectValue(int id) {
  // FindEffectParam does the range check, so no id outside 0..38 reaches the array.
  return FindEffectParam(id) ? Settings().EffectParams[static_cast<std::size_t>(id)] : 0.0f;
}

void StoreEffectValue(int id, float value) {
  if (FindEffectParam(id)) Settings().EffectParams[static_cast<std::size_t>(id)] = value;
}

settingsfile::Group EffectSettingsGroup() {
  // kKeys comes first, then the 35 [DSPParams] keys. BindRows ties them all to the one record from
  // Settings(), so this also has to run on the UI thread, and AfterRead and BeforeWrite become the
  // group's hooks.
  std::vector<Key> keys(std::begin(kKeys), std::end(kKeys));
  AddDspParamKeys(keys, std::make_index_sequence<kEffectParamCount - kFirstDspParam>());
  return {"effects", settingsfile::BindRows<S>(Settings(), keys), AfterRead, BeforeWrite};
}

}  // namespace effects

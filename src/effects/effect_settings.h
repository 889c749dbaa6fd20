// The audio effects' settings: the 38 effect parameter values (the one store of the volume,
// pitch, tempo and rate as well), the volume bound, the tempo engine and its tuning, the effect
// cycle and the DSP effects' switches; and their rows in the settings file. UI thread only.
#pragma once

#include <array>
#include <string>

#include "effect_params.h"
#include "settings_rows.h"

namespace effects {

struct EffectSettings {
  // ---- The effect parameter values, by id (effect_params.h) ----
  // Ids 0..3 (kVolume, kPitch, kTempo, kRate) are stored in [Playback] as Volume (a percent,
  // 0..4 as a factor, 0..1 without AllowAmplify), Pitch (-12..12), Tempo (-75..200) and Rate
  // (0.25..4); ids 4..37 in [DSPParams], each limited to the table's range.
  std::array<float, kEffectParamCount> EffectParams = DefaultEffectParams();

  // ---- [Playback] ----
  bool AllowAmplify = false;  // the volume's upper bound is 4.0 instead of 1.0

  // ---- [Advanced] ----
  int TempoAlgorithm = 0;     // 0 SoundTouch, 1 Speedy, 2 Signalsmith
  bool LegacyVolume = false;  // the volume as a channel attribute instead of the volume stage
  float EQBassFreq = 50.0f;   // Hz, the centres of the equaliser's bands
  float EQMidFreq = 1000.0f;
  float EQTrebleFreq = 12000.0f;

  // ---- [SoundTouch] ----
  bool AntiAliasFilter = true;
  int AAFilterLength = 32;  // 8..128
  bool QuickAlgorithm = false;
  int SequenceMs = 82;    // 0..200, 0 = automatic
  int SeekWindowMs = 28;  // 0..100, 0 = automatic
  int OverlapMs = 8;      // 0..50
  bool PreventClick = false;
  int SoundTouchAlgorithm = 1;  // 0..2, shown as the interpolation choice only

  // ---- [Speedy] and [Signalsmith] ----
  bool NonlinearSpeedup = true;
  int SignalsmithPreset = 0;  // 0 default, 1 cheaper
  int TonalityLimit = 0;      // Hz, 0 = automatic

  // ---- [Effects] ----
  int ReverbAlgorithm = 0;    // 0 off, 1 Freeverb, 2 DX8 Reverb, 3 I3DL2 Reverb
  bool EffectsVolume = true;  // the stream effects in the effect cycle
  bool EffectsPitch = false;
  bool EffectsTempo = false;
  bool EffectsRate = false;
  int CurrentEffect = 0;  // 0 Volume, 1 Pitch, 2 Tempo, 3 Rate; one that is in the cycle
  int RateStepMode = 0;   // 0 linear, 1 semitone steps

  // ---- [DSPEffects] ----
  // Enable flags by DSP effect index: 0 Reverb (kept in step; the reverb follows
  // ReverbAlgorithm), 1 Echo, 2 EQ, 3 Compressor, 4 StereoWidth, 5 CenterCancel,
  // 6 Convolution, 7 SpatialAudio.
  std::array<bool, 8> DspEnabled = {};
  std::string ConvolutionIR;  // impulse-response file; empty = none
  bool Mono = false;          // both channels summed in the output stage (for one ear)

  // Every parameter at the table's default.
  static std::array<float, kEffectParamCount> DefaultEffectParams();
  friend bool operator==(const EffectSettings&, const EffectSettings&) = default;
};

// The process-wide record.
EffectSettings& Settings();
// Every field back to its default (tests, and a start from scratch).
void ResetSettings();

// The stored value of parameter `id`, as it is; 0 for an id outside the table. Changing a value
// the user hears goes through playback::SetEffectParam, which also limits and applies it.
float EffectValue(int id);
// Stores `value` for parameter `id` as it is, applying nothing; an id outside the table is
// ignored.
void StoreEffectValue(int id, float value);

// The record's rows in the settings file, read partly by LoadSettings and partly (the DSP
// effects and their parameters) by LoadEffectSettings. After reading: the volume limited to
// its bound, CurrentEffect checked against the cycle. Before writing: the reverb flag follows
// ReverbAlgorithm.
settingsfile::Group EffectSettingsGroup();

}  // namespace effects

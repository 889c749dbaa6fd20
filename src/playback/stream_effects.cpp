// The effect parameters, the cycle through them, and the stream effects applied to the output.
#include "stream_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio.h"
#include "dsp_chain.h"
#include "effect_params.h"
#include "effect_settings.h"
#include "playback_settings.h"
#include "player.h"
#include "speech.h"
#include "tempo.h"
#include "tr.h"

namespace playback {

namespace {

// Kept while the cycle is rebuilt; when the settings take this id out of the cycle, CurrentInCycle
// and CycleEffect fall back to the cycle's first id.
int g_current = 0;  // UI thread: the selected parameter; Volume at every start

// A semitone as a rate factor: twelve steps double the rate.
constexpr float kSemitone = 1.0594631f;

// With AllowAmplify set, Volume may reach 4.0 (shown as 400%); otherwise it stops at 1.0.
float VolumeBound() { return effects::Settings().AllowAmplify ? 4.0f : 1.0f; }

// Only Volume (id 0) takes its ceiling from the settings; every other parameter uses its table
// maximum.
float UpperBound(const effects::EffectParamInfo& p) { return p.id == 0 ? VolumeBound() : p.max; }

bool StreamEffectInCycle(int id) {
  const effects::EffectSettings& s = effects::Settings();
  // Ids 0..3 are Volume, Pitch, Tempo and Rate, in the same order as the flags
  // ToggleStreamEffectInCycle flips; any other id is never in the cycle through this check.
  const bool flags[4] = {s.EffectsVolume, s.EffectsPitch, s.EffectsTempo, s.EffectsRate};
  return id >= 0 && id < 4 && flags[id];
}

// Ids of each reverb algorithm (1 Freeverb, 2 DX8, 3 I3DL2).
bool InSelectedReverb(int id) {
  switch (effects::Settings().ReverbAlgorithm) {
    case 1: return id >= 4 && id <= 6;
    case 2: return id >= 7 && id <= 9;
    case 3: return id >= 10 && id <= 13;
    // Any other algorithm value leaves every reverb parameter out of the cycle.
    default: return false;
  }
}

bool PlayingLive() { return Player().output && Player().live; }

// The current parameter after the cycle is rebuilt; -1 when the cycle is empty.
int CurrentInCycle() {
  std::vector<int> cycle = BuildEffectCycle();
  if (cycle.empty()) return -1;
  // The selection is moved to the front when it has left the cycle, so a change never reaches a
  // parameter that was switched off after it was selected.
  if (std::find(cycle.begin(), cycle.end(), g_current) == cycle.end()) g_current = cycle.front();
  return g_current;
}

// Tempo and rate cannot change a live stream.
bool RefusedForLive(int id) {
  // Pitch (1) still changes on a live stream; only Tempo and Rate are refused, and only while an
  // output exists.
  if ((id == 2 || id == 3) && PlayingLive()) {
    Speak(Tr("Not available for live streams"));
    return true;
  }
  return false;
}

// Runs `pick` (returning the new value) on the current parameter, then announces it.
template <typename Pick>
void SetCurrent(Pick pick) {
  int id = CurrentInCycle();
  if (id < 0 || RefusedForLive(id)) return;
  // The id comes from BuildEffectCycle's walk over kEffectParams.
  SetEffectParam(id, pick(*effects::FindEffectParam(id)));
  SpeakCurrentEffect();
}

}  // namespace

float GetEffectParam(int id) { return effects::EffectValue(id); }

void SetEffectParam(int id, float x) {
  const effects::EffectParamInfo* p = effects::FindEffectParam(id);
  if (!p) return;
  // Below min goes to min; otherwise the value is capped at UpperBound. For example, Volume 5.0
  // stores 1.0 without amplification and 4.0 with it.
  const float v = x < p->min ? p->min : std::min(x, UpperBound(*p));
  // The value is stored even when nothing plays or the stage below is skipped.
  effects::StoreEffectValue(id, v);
  PlayerState& player = Player();
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  switch (id) {
    case 0:
      effects::SetVolumeStage(v, player.muted, effects::Settings().LegacyVolume);
      break;
    case 1:
      if (player.output && tp->IsActive()) tp->SetPitch(v);
      break;
    case 2:
      if (player.output && !player.live && tp->IsActive()) tp->SetTempo(v);
      break;
    case 3:
      if (player.output && !player.live) {
        // Rate is applied as a playback frequency: 1.25 on a 44100 Hz source sets 55125 Hz.
        audio::ChannelSetAttribute(player.output, audio::ATTRIB_FREQ, v * player.source_rate);
      }
      break;
    default:
      // Every id above 3 belongs to the DSP chain.
      effects::UpdateDspParam(id);
      break;
  }
}

std::vector<int> BuildEffectCycle() {
  const effects::EffectSettings& s = effects::Settings();
  std::vector<int> cycle;
  // A DSP parameter counts only when its effect is applied; then reverb ids follow the chosen
  // algorithm and other groups follow their DspEnabled switch.
  for (const effects::EffectParamInfo& p : effects::kEffectParams) {
    bool in = false;
    if (p.group < 0) {
      in = StreamEffectInCycle(p.id);
    } else if (!effects::DspEffectApplied(p.group)) {
      in = false;  // switched on in the settings, but nothing would hear a change
    } else if (p.group == 0) {
      in = InSelectedReverb(p.id);
    } else {
      in = s.DspEnabled[static_cast<size_t>(p.group)];
    }
    if (in) cycle.push_back(p.id);
  }
  return cycle;
}

int CurrentEffectId() { return g_current; }

void ResetEffectCycleForTesting() { g_current = 0; }

void CycleEffect(int direction) {
  std::vector<int> cycle = BuildEffectCycle();
  if (cycle.empty()) {
    Speak(Tr("No parameters available"));
    return;
  }
  auto it = std::find(cycle.begin(), cycle.end(), g_current);
  if (it == cycle.end()) {
    g_current = cycle.front();
  } else {
    int i = static_cast<int>(it - cycle.begin()) + direction;
    // The selection does not wrap: Previous on the first parameter, or Next on the last, stays
    // there and speaks it again.
    g_current = cycle[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(cycle.size()) - 1))];
  }
  SpeakCurrentEffect();
}

void AdjustCurrentEffect(int direction) {
  SetCurrent([direction](const effects::EffectParamInfo& p) {
    float v = GetEffectParam(p.id);
    if (p.id == 3 && effects::Settings().RateStepMode == 1) {
      // One step multiplies or divides by a semitone, so 1.0 becomes about 1.0595, and twelve
      // steps double it.
      v = direction > 0 ? v * kSemitone : v / kSemitone;
      return std::clamp(v, p.min, p.max);
    }
    // Volume steps by the player's VolumeStep setting; every other parameter uses its table step.
    const float step = p.id == 0 ? Settings().VolumeStep : p.step;
    v += direction * step;
    if (p.id == 32) {  // rotation wraps around the circle
      while (v > p.max) v -= p.max - p.min;
      while (v < p.min) v += p.max - p.min;
      return v;
    }
    if (p.id == 33 || p.id == 34) {  // two-state switches toggle with either key
      // With min 0, max 1 and step 1 the period is 2: 1+1=2 wraps to 0, and 0-1=-1 wraps to 1.
      // Either direction therefore flips the switch.
      const float period = p.max - p.min + p.step;
      while (v > p.max) v -= period;
      while (v < p.min) v += period;
      return v;
    }
    return std::clamp(v, p.min, UpperBound(p));
  });
}

void ResetCurrentEffect() {
  SetCurrent([](const effects::EffectParamInfo& p) { return p.default_value; });
}

void SetCurrentEffectToMin() {
  SetCurrent([](const effects::EffectParamInfo& p) { return p.min; });
}

void SetCurrentEffectToMax() {
  SetCurrent([](const effects::EffectParamInfo& p) { return UpperBound(p); });
}

void ToggleStreamEffectInCycle(int index) {
  effects::EffectSettings& s = effects::Settings();
  bool* flags[4] = {&s.EffectsVolume, &s.EffectsPitch, &s.EffectsTempo, &s.EffectsRate};
  // An index outside 0..3 changes nothing and says nothing.
  if (index < 0 || index > 3) return;
  *flags[index] = !*flags[index];
  Speak(Tr(effects::kEffectParams[static_cast<size_t>(index)].name) +
        (*flags[index] ? " enabled" : " disabled"));
}

std::string EffectText(int id) {
  const effects::EffectParamInfo* p = effects::FindEffectParam(id);
  if (!p) return {};
  const float v = GetEffectParam(id);
  const std::string name = Tr(p->name);
  char text[64];
  switch (id) {
    case 0:
      // Volume is spoken as a rounded percentage: 0.756 says 76.
      std::snprintf(text, sizeof text, "%s %d%s", name.c_str(), static_cast<int>(v * 100 + 0.5f), p->unit);
      break;
    case 1: case 18: case 19: case 20:
      // These ids are spoken with a sign, for example +3.
      std::snprintf(text, sizeof text, "%s %+.0f%s", name.c_str(), v, p->unit);
      break;
    case 3:
      std::snprintf(text, sizeof text, "%s %.2f%s", name.c_str(), v, p->unit);
      break;
    case effects::kBalance: {
      // -25 reads "25% left"; anything that rounds to 0 reads "centre".
      const int percent = static_cast<int>(std::lround(std::fabs(v)));
      const std::string side = percent == 0 ? Tr("centre")
                               : v < 0      ? TrFormat("{0}% left", percent)
                                            : TrFormat("{0}% right", percent);
      std::snprintf(text, sizeof text, "%s %s", name.c_str(), side.c_str());
      break;
    }
    case 33:
      // Values of 0.5 or more count as the second state.
      std::snprintf(text, sizeof text, "3D Mode: %s", v >= 0.5f ? "5.1 Surround" : "Binaural");
      break;
    case 34:
      std::snprintf(text, sizeof text, "3D Rear Speaker: %s", v >= 0.5f ? "On" : "Off");
      break;
    default:
      std::snprintf(text, sizeof text, "%s %.0f%s", name.c_str(), v, p->unit);
  }
  // snprintf cuts longer text at 63 bytes.
  return text;
}

void SpeakCurrentEffect() {
  // EffectText gives empty text for an id missing from the table.
  if (!Settings().SpeechEffect) return;
  Speak(EffectText(g_current));
}

}  // namespace playback

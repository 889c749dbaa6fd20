// The effect chain of the output stream: attaching, removing and updating the built-in effects
// from the parameter values, and the program's own stages (stereo width, centre cancel, volume).
#include "dsp_chain.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "centre_cancel.h"
#include "true_peak_limiter.h"
#include "effect_settings.h"
#include "speech.h"
#include "tr.h"

namespace effects {

namespace {

// ---- The stages' view of the stream: set on the UI thread before the stage is attached ----
struct StageFormat {
  bool is_float = true;
  int channels = 2;
  int rate = 44100;
};

// ---- UI thread ----
audio::HSTREAM g_stream = 0;  // the stream the chain is attached to
struct Handles {
  audio::HFX reverb = 0;
  audio::HFX echo = 0;
  std::array<audio::HFX, 4> eq{};  // preamp, bass, mid, treble
  audio::HFX compressor = 0;
  audio::HDSP width = 0;
  audio::HDSP centre = 0;
  audio::HDSP volume = 0;
} g_handles;
int g_attached_reverb = 0;  // the algorithm of g_handles.reverb
StageFormat g_width_format, g_centre_format, g_output_format;
bool g_legacy = false;
float g_legacy_gain = 1.0f;  // the volume attribute's value with the legacy volume
bool g_all_applied_for_testing = false;

// ---- shared with the mixing thread ----
std::atomic<float> g_gain{1.0f};      // volume² or 0 muted; 1 with the legacy volume
std::atomic<float> g_balance{0.0f};   // -1 left only .. 1 right only
std::atomic<bool> g_mono{false};
std::atomic<float> g_width{1.0f};
dsp::CentreCancel* g_canceller = nullptr;  // made once on the UI thread, kept for the run
std::atomic<bool> g_limit{false};           // loudness levelling's limiter wanted

// Prepared on the UI thread before the output stage is attached; then the mixing thread's.
dsp::TruePeakLimiter g_limiter;
struct LimiterMix {
  dsp::Ramp mix{0.0f};  // 0 the sound as it is .. 1 through the limiter
  bool on = false;
} g_limiter_mix;

// Priority that puts the volume stage after every other stage.
constexpr int kVolumePriority = -2000000000;

float P(int id) { return EffectValue(id); }

// The balance belongs to the stereo image: it acts while the stereo width is switched on.
void PublishBalance() {
  g_balance = Settings().DspEnabled[kStereoWidth] ? P(kBalance) / 100 : 0.0f;
}

// Runs `process` on the stage's samples as floats: a 16-bit block is read in pieces, each
// sample /32768, and written back limited to the range, x32767 and truncated.
template <typename F>
void OnFloatSamples(const StageFormat& format, void* buffer, audio::DWORD length, F&& process) {
  if (format.is_float) {
    process(static_cast<float*>(buffer), static_cast<int>(length / sizeof(float)));
    return;
  }
  auto* pcm = static_cast<std::int16_t*>(buffer);
  const int total = static_cast<int>(length / sizeof(std::int16_t));
  const int piece = std::max(2048 / format.channels, 1) * format.channels;
  float block[2048 + 8];
  for (int first = 0; first < total; first += piece) {
    const int n = std::min(piece, total - first);
    for (int i = 0; i < n; ++i) block[i] = pcm[first + i] / 32768.0f;
    process(block, n);
    for (int i = 0; i < n; ++i) {
      pcm[first + i] = static_cast<std::int16_t>(std::clamp(block[i], -1.0f, 1.0f) * 32767.0f);
    }
  }
}

// ---- The stages: mixing thread ----

// The output stage's gains.
struct OutputGains {
  float left = 1.0f;   // the first channel's gain (every channel's, unless stereo)
  float right = 1.0f;
  float mono = 0.0f;   // 0 as it is .. 1 both channels summed
  bool operator==(const OutputGains&) const = default;
};

// Mixing thread (set on the UI thread only before the stage is attached): what the last frame
// was given, and the glide under way towards the latest values.
struct OutputGlide {
  OutputGains now, from, to;
  int left = 0;  // frames of the glide still to go
} g_glide;

OutputGains OutputTarget() {
  const float gain = g_gain.load(std::memory_order_relaxed);
  const float balance = g_balance.load(std::memory_order_relaxed);
  return {gain * std::min(1.0f, 1.0f - balance), gain * std::min(1.0f, 1.0f + balance),
          g_mono.load(std::memory_order_relaxed) ? 1.0f : 0.0f};
}

float Between(float a, float b, float t) { return a + (b - a) * t; }

// The limiter on `frames` frames: switched on or off, the limited sound crossfades with the sound
// as it is over 20 ms (the limiter delays the sound by a few milliseconds: a switch is no jump).
void LimitBlock(float* s, int frames, int channels) {
  LimiterMix& m = g_limiter_mix;
  if (!m.mix.moving() && m.mix.value() == 1.0f) {
    g_limiter.Process(s, frames);
    return;
  }
  constexpr int kPiece = 512;
  float dry[kPiece * 8];
  const int piece = std::max(kPiece * 8 / channels, 1);
  for (int first = 0; first < frames; first += piece) {
    const int n = std::min(piece, frames - first);
    float* block = s + static_cast<std::size_t>(first) * channels;
    std::copy(block, block + n * channels, dry);
    g_limiter.Process(block, n);
    for (int f = 0; f < n; ++f) {
      const float t = m.mix.Next();
      for (int c = 0; c < channels; ++c) {
        float& out = block[f * channels + c];
        out = Between(dry[f * channels + c], out, t);
      }
    }
  }
}

// Mono, balance and the master volume, then loudness levelling's true-peak limiter while it is
// on. At 100 % with neither mono, balance nor the limiter the samples stay bit-identical; a
// change glides over 20 ms, so a step of the volume or balance never clicks.
void OutputStage(audio::HDSP, audio::DWORD, void* buffer, audio::DWORD length, void* user) {
  const StageFormat& format = *static_cast<StageFormat*>(user);
  const OutputGains target = OutputTarget();
  OutputGlide& g = g_glide;
  LimiterMix& lim = g_limiter_mix;
  const int glide = std::max(format.rate / 50, 1);
  const bool limit = g_limit.load(std::memory_order_relaxed);
  if (limit != lim.on) {
    lim.on = limit;
    if (limit && lim.mix.value() == 0.0f) g_limiter.Reset();
    lim.mix.SetTarget(limit ? 1.0f : 0.0f, glide);
  }
  const bool limiting = lim.mix.moving() || lim.mix.value() > 0.0f;
  if (g.left == 0 && g.now == target && target == OutputGains{} && !limiting) return;
  if (!(target == g.to) || (g.left == 0 && !(g.now == target))) {
    g.from = g.now;
    g.to = target;
    g.left = glide;
  }
  OnFloatSamples(format, buffer, length, [&g, &format, glide, limiting](float* s, int n) {
    const int channels = format.channels;
    for (int f = 0; f < n / channels; ++f) {
      if (g.left > 0) {
        const float t = 1.0f - static_cast<float>(--g.left) / static_cast<float>(glide);
        g.now = g.left == 0 ? g.to
                            : OutputGains{Between(g.from.left, g.to.left, t),
                                          Between(g.from.right, g.to.right, t),
                                          Between(g.from.mono, g.to.mono, t)};
      }
      const OutputGains& now = g.now;
      float* frame = s + static_cast<std::size_t>(f) * channels;
      if (channels == 2) {
        const float mid = (frame[0] + frame[1]) * 0.5f;
        const float l = now.mono == 0.0f ? frame[0] : now.mono == 1.0f ? mid : Between(frame[0], mid, now.mono);
        const float r = now.mono == 0.0f ? frame[1] : now.mono == 1.0f ? mid : Between(frame[1], mid, now.mono);
        frame[0] = l * now.left;
        frame[1] = r * now.right;
      } else {
        for (int c = 0; c < channels; ++c) frame[c] *= now.left;
      }
    }
    if (limiting) LimitBlock(s, n / channels, channels);
  });
}

void WidthStage(audio::HDSP, audio::DWORD, void* buffer, audio::DWORD length, void* user) {
  const auto& format = *static_cast<StageFormat*>(user);
  if (format.channels != 2) return;
  const float width = g_width.load(std::memory_order_relaxed);
  if (width == 1.0f) return;
  OnFloatSamples(format, buffer, length,
                 [width](float* s, int n) { dsp::ApplyStereoWidth(s, n / 2, width); });
}

void CentreStage(audio::HDSP, audio::DWORD, void* buffer, audio::DWORD length, void* user) {
  const auto& format = *static_cast<StageFormat*>(user);
  if (format.channels != 2 || !g_canceller) return;
  OnFloatSamples(format, buffer, length, [](float* s, int n) { g_canceller->Process(s, n / 2); });
}

// ---- Parameter records from the values ----

audio::FxFreeverb FreeverbRecord(audio::FxFreeverb r = {}) {
  r.dry_mix = 1 - P(4) / 100;
  r.wet_mix = P(4) / 100 * 3;
  r.room_size = P(5) / 100;
  r.damp = P(6) / 100;
  return r;
}
audio::FxDx8Reverb Dx8Record(audio::FxDx8Reverb r = {}) {
  r.reverb_mix = P(9);
  r.reverb_time = P(7);
  r.high_freq_rt_ratio = P(8);
  return r;
}
audio::FxI3dl2Reverb I3dl2Record(audio::FxI3dl2Reverb r = {}) {
  r.room = static_cast<int>(P(10));
  r.decay_time = P(11);
  r.diffusion = P(12);
  r.density = P(13);
  return r;
}
audio::FxEcho4 EchoRecord(audio::FxEcho4 r = {}) {
  r.dry_mix = 1 - P(16) / 100;
  r.wet_mix = P(16) / 100;
  r.feedback = P(15) / 100;
  r.delay = P(14) / 1000;
  return r;
}
audio::FxVolumeLevel PreampRecord() {
  audio::FxVolumeLevel r;
  r.volume = std::pow(10.0f, P(17) / 20);
  return r;
}
audio::FxCompressor2 CompressorRecord(audio::FxCompressor2 r = {}) {
  r.gain = P(25);
  r.threshold = P(21);
  r.ratio = P(22);
  r.attack = P(23);
  r.release = P(24);
  return r;
}

// The record each variant starts from: the values of the chain that no parameter feeds.
audio::FxI3dl2Reverb I3dl2Base() {
  audio::FxI3dl2Reverb r;
  r.room_hf = 0;
  r.room_rolloff_factor = 0;
  r.decay_hf_ratio = 0.83f;
  r.reflections = -2602;
  r.reflections_delay = 0.007f;
  r.reverb = 200;
  r.reverb_delay = 0.011f;
  r.hf_reference = 5000;
  return r;
}
audio::FxFreeverb FreeverbBase() {
  audio::FxFreeverb r;
  r.width = 1;
  r.mode = 0;
  return r;
}
audio::FxDx8Reverb Dx8Base() {
  audio::FxDx8Reverb r;
  r.in_gain = 0;
  return r;
}
audio::FxEcho4 EchoBase() {
  audio::FxEcho4 r;
  r.stereo = true;
  return r;
}

// Attaches a built-in effect and gives it its record; 0 (and nothing attached) when either fails.
template <typename Record>
audio::HFX Attach(audio::DWORD type, const Record& record) {
  const audio::HFX fx = audio::ChannelSetFX(g_stream, type, 0);
  if (fx && !audio::FXSetParameters(fx, &record)) {
    audio::ChannelRemoveFX(g_stream, fx);
    return 0;
  }
  return fx;
}

// Reads the attached effect's record back, lets `recompute` set the fields the values feed, and
// writes it.
template <typename Record, typename F>
void Rewrite(audio::HFX fx, F&& recompute) {
  if (!fx) return;
  Record r;
  if (!audio::FXGetParameters(fx, &r)) return;
  r = recompute(r);
  audio::FXSetParameters(fx, &r);
}

std::array<float, 3> EqCentres() {
  const EffectSettings& s = Settings();
  return {s.EQBassFreq, s.EQMidFreq, s.EQTrebleFreq};
}

audio::FxPeakEq BandRecord(float centre, float gain) {
  audio::FxPeakEq r;
  r.band = 0;
  r.bandwidth = 2.5f;
  r.q = 0;
  r.center = centre;
  r.gain = gain;
  return r;
}

void RemoveFx(audio::HFX& fx) {
  if (fx && g_stream) audio::ChannelRemoveFX(g_stream, fx);
  fx = 0;
}

void RemoveDsp(audio::HDSP& dsp) {
  if (dsp && g_stream) audio::ChannelRemoveDSP(g_stream, dsp);
  dsp = 0;
}

void RemoveEffect(int index) {
  switch (index) {
    case kReverb:
      RemoveFx(g_handles.reverb);
      g_attached_reverb = 0;
      break;
    case kEcho: RemoveFx(g_handles.echo); break;
    case kEq:
      for (audio::HFX& fx : g_handles.eq) RemoveFx(fx);
      break;
    case kCompressor: RemoveFx(g_handles.compressor); break;
    case kStereoWidth: RemoveDsp(g_handles.width); break;
    case kCentreCancel: RemoveDsp(g_handles.centre); break;
    default: break;
  }
}

StageFormat FormatOf(audio::HSTREAM stream) {
  audio::ChannelInfo info;
  StageFormat f;
  if (audio::ChannelGetInfo(stream, &info)) {
    f.is_float = (info.flags & audio::SAMPLE_FLOAT) != 0;
    f.channels = static_cast<int>(info.chans);
    f.rate = static_cast<int>(info.freq);
  }
  return f;
}

void AttachReverb() {
  const int algorithm = Settings().ReverbAlgorithm;
  if (algorithm == 0 || g_handles.reverb) return;
  switch (algorithm) {
    case 1: g_handles.reverb = Attach(audio::FX_BFX_FREEVERB, FreeverbRecord(FreeverbBase())); break;
    case 2: g_handles.reverb = Attach(audio::FX_DX8_REVERB, Dx8Record(Dx8Base())); break;
    case 3: g_handles.reverb = Attach(audio::FX_DX8_I3DL2REVERB, I3dl2Record(I3dl2Base())); break;
    default: break;
  }
  if (g_handles.reverb) g_attached_reverb = algorithm;
}

void AttachEq() {
  if (g_handles.eq[0]) return;
  g_handles.eq[0] = Attach(audio::FX_BFX_VOLUME, PreampRecord());
  const std::array<float, 3> centres = EqCentres();
  for (int band = 0; band < 3; ++band) {
    g_handles.eq[band + 1] = Attach(audio::FX_BFX_PEAKEQ, BandRecord(centres[band], P(18 + band)));
  }
}

}  // namespace

void SetVolumeStage(float volume, bool muted, bool legacy) {
  g_legacy = legacy;
  float gain = muted ? 0.0f : volume * volume;
  if (legacy) {
    g_gain = 1.0f;
    g_legacy_gain = gain;
    if (g_stream) audio::ChannelSetAttribute(g_stream, audio::ATTRIB_VOL, gain);
  } else {
    g_gain = gain;
  }
}

void ApplyDspChain(audio::HSTREAM output) {
  if (!output) return;
  if (g_stream != output) {
    g_stream = output;
    g_handles = {};
    g_attached_reverb = 0;
  }
  const EffectSettings& s = Settings();
  g_mono = s.Mono;
  PublishBalance();
  AttachReverb();
  if (s.DspEnabled[kEcho] && !g_handles.echo) {
    g_handles.echo = Attach(audio::FX_BFX_ECHO4, EchoRecord(EchoBase()));
  }
  if (s.DspEnabled[kEq]) AttachEq();
  if (s.DspEnabled[kCompressor] && !g_handles.compressor) {
    g_handles.compressor = Attach(audio::FX_BFX_COMPRESSOR2, CompressorRecord());
  }
  if (s.DspEnabled[kStereoWidth] && !g_handles.width) {
    g_width_format = FormatOf(output);
    g_width = P(26) / 100;
    g_handles.width = audio::ChannelSetDSP(output, WidthStage, &g_width_format, 0);
  }
  if (s.DspEnabled[kCentreCancel] && !g_handles.centre) {
    if (!g_canceller) g_canceller = new dsp::CentreCancel;  // kept for the whole run
    // What an earlier stream left in its frames must not sound at the start of this one.
    g_canceller->Reset();
    g_canceller->SetAmount(P(27) / 100);
    g_centre_format = FormatOf(output);
    g_handles.centre = audio::ChannelSetDSP(output, CentreStage, &g_centre_format, 0);
  }
  if (g_legacy) audio::ChannelSetAttribute(output, audio::ATTRIB_VOL, g_legacy_gain);
  if (!g_handles.volume) {
    g_output_format = FormatOf(output);
    g_glide = {};
    g_glide.now = g_glide.to = OutputTarget();  // a new stream starts at the values, no glide
    g_limiter.Prepare(g_output_format.rate, g_output_format.channels);
    g_limiter_mix = {};
    g_limiter_mix.on = g_limit.load();
    g_limiter_mix.mix.Set(g_limiter_mix.on ? 1.0f : 0.0f);
    g_handles.volume = audio::ChannelSetDSP(output, OutputStage, &g_output_format, kVolumePriority);
  }
}

void RemoveDspChain() {
  for (int index = 0; index < kDspEffectCount; ++index) RemoveEffect(index);
  RemoveDsp(g_handles.volume);
  g_handles = {};
  g_attached_reverb = 0;
  g_stream = 0;
}

void SetDspEffectEnabled(int index, bool on) {
  if (index < 0 || index >= kDspEffectCount) return;
  bool& flag = Settings().DspEnabled[static_cast<std::size_t>(index)];
  const bool was = flag;
  flag = on;
  if (index == kStereoWidth) PublishBalance();
  if (!g_stream || was == on) return;
  if (on) {
    ApplyDspChain(g_stream);
  } else {
    RemoveEffect(index);
  }
}

void SetReverbAlgorithm(int algorithm) {
  if (algorithm < 0 || algorithm > 3) return;
  RemoveEffect(kReverb);
  Settings().ReverbAlgorithm = algorithm;
  Settings().DspEnabled[kReverb] = algorithm > 0;
  if (algorithm > 0 && g_stream) ApplyDspChain(g_stream);
}

void SetMono(bool on) {
  Settings().Mono = on;
  g_mono = on;
}

void ToggleMono() {
  SetMono(!Settings().Mono);
  Speak(Tr(Settings().Mono ? "Mono on" : "Mono off"));
}

void SetLevellingLimiter(bool on) { g_limit = on; }

bool IsDspEffectEnabled(int index) {
  if (index == kReverb) return Settings().ReverbAlgorithm > 0;
  if (index < 0 || index >= kDspEffectCount) return false;
  return Settings().DspEnabled[static_cast<std::size_t>(index)];
}

void ToggleDspEffect(int index) {
  static const char* const kReverbNames[] = {"Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb"};
  static const char* const kNames[] = {"Reverb",       "Echo",          "EQ",          "Compressor",
                                       "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
  if (index == kReverb) {
    const int next = (Settings().ReverbAlgorithm + 1) % 4;
    SetReverbAlgorithm(next);
    Speak(TrFormat("Reverb: {0}", Tr(kReverbNames[next])));
    return;
  }
  if (index < 0 || index >= kDspEffectCount) return;
  const bool on = !IsDspEffectEnabled(index);
  SetDspEffectEnabled(index, on);
  Speak(TrFormat(on ? "{0} enabled" : "{0} disabled", Tr(kNames[index])));
}

void UpdateDspParam(int id) {
  const int algorithm = Settings().ReverbAlgorithm;
  if (id >= 4 && id <= 6 && g_attached_reverb == 1 && algorithm == 1) {
    Rewrite<audio::FxFreeverb>(g_handles.reverb, [](audio::FxFreeverb r) { return FreeverbRecord(r); });
  } else if (id >= 7 && id <= 9 && g_attached_reverb == 2 && algorithm == 2) {
    Rewrite<audio::FxDx8Reverb>(g_handles.reverb, [](audio::FxDx8Reverb r) { return Dx8Record(r); });
  } else if (id >= 10 && id <= 13 && g_attached_reverb == 3 && algorithm == 3) {
    Rewrite<audio::FxI3dl2Reverb>(g_handles.reverb, [](audio::FxI3dl2Reverb r) { return I3dl2Record(r); });
  } else if (id >= 14 && id <= 16) {
    Rewrite<audio::FxEcho4>(g_handles.echo, [](audio::FxEcho4 r) { return EchoRecord(r); });
  } else if (id == 17 && g_handles.eq[0]) {
    const audio::FxVolumeLevel r = PreampRecord();
    audio::FXSetParameters(g_handles.eq[0], &r);
  } else if (id >= 18 && id <= 20) {
    Rewrite<audio::FxPeakEq>(g_handles.eq[static_cast<std::size_t>(id - 17)], [id](audio::FxPeakEq r) {
      r.gain = P(id);
      return r;
    });
  } else if (id >= 21 && id <= 25) {
    Rewrite<audio::FxCompressor2>(g_handles.compressor,
                                  [](audio::FxCompressor2 r) { return CompressorRecord(r); });
  } else if (id == 26) {
    g_width = P(26) / 100;
  } else if (id == 27 && g_canceller) {
    g_canceller->SetAmount(P(27) / 100);
  } else if (id == kBalance) {
    PublishBalance();
  }
}

bool DspEffectApplied(int group) {
  if (g_all_applied_for_testing) return group >= 0 && group < kDspEffectCount;
  return group >= kReverb && group <= kCentreCancel;
}

void SetDspEffectsAppliedForTesting(bool applied) { g_all_applied_for_testing = applied; }

}  // namespace effects

// The CPU cost of the whole effect chain, as a share of one core per second of 44.1 kHz stereo
// audio. Reference: a generated music-like file decoded through the tempo stream (+25 %) with no
// effect attached, timed in the same run. Measured: the same with every effect of the chain on
// (loudness levelling too: a gain stage on the source and the output stage's limiter), once per
// reverb variant. Runs are interleaved and each figure is the best of three. Costs and
// multiples of real time count the audio the tempo stream delivers (what the chain processes and
// the listener hears: 96 s for 120 s of source at +25 %).
//   bench_dsp_chain [SECONDS]   (default 120 s of audio, before the tempo change)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio.h"
#include "builtin_effects.h"
#include "dsp_chain.h"
#include "effect_settings.h"
#include "level_stage.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr float kTempoPercent = 25;
constexpr int kRuns = 3;

struct Variant {
  const char* name;
  int reverb;  // 0: the reference, no effect attached
};
constexpr Variant kVariants[] = {
    {"reference (no effects)", 0},
    {"chain, Freeverb", 1},
    {"chain, DX8 Reverb", 2},
    {"chain, I3DL2 Reverb", 3},
};

// Pink noise, different in each channel, under a chord with a slow tremolo: broadband and
// wide enough that the equaliser, the compressor and centre cancel all have work to do.
bool MakeMusic(const std::string& path, double seconds) {
  const std::string d = std::to_string(seconds);
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_complex \""
      "anoisesrc=c=pink:r=44100:a=0.5:s=1:d=" + d + "[nl];"
      "anoisesrc=c=pink:r=44100:a=0.5:s=2:d=" + d + "[nr];"
      "[nl][nr]amerge=inputs=2[n];"
      "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277*t)*(1+sin(t))+0.2*sin(2*PI*330*t)|"
      "0.3*sin(2*PI*221*t)+0.2*sin(2*PI*330*t)+0.1*sin(2*PI*3000*t)*sin(3*t):s=44100:d=" + d +
      "[s];[s][n]amix=inputs=2:normalize=0:weights=1 0.15,"
      "aformat=sample_rates=44100:channel_layouts=stereo\" -c:a flac -sample_fmt s16 '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

// Every effect of the chain on, at values that keep each stage doing real work (a 0 dB preamp,
// for one, is skipped by the effect), and the volume stage at 80 %.
void SwitchEffectsOn(int reverb) {
  effects::EffectSettings& s = effects::Settings();
  s.ReverbAlgorithm = reverb;
  s.DspEnabled = {};
  s.DspEnabled[effects::kReverb] = reverb > 0;
  for (int index : {effects::kEcho, effects::kEq, effects::kCompressor, effects::kStereoWidth,
                    effects::kCentreCancel}) {
    s.DspEnabled[static_cast<std::size_t>(index)] = true;
  }
  effects::StoreEffectValue(17, -3);   // EQ preamp, dB
  effects::StoreEffectValue(18, 4);    // EQ bass
  effects::StoreEffectValue(19, -2);   // EQ mid
  effects::StoreEffectValue(20, 3);    // EQ treble
  effects::StoreEffectValue(26, 150);  // stereo width, %
  effects::StoreEffectValue(27, 50);   // centre cancel, %: the spectral path
  effects::SetVolumeStage(0.8f, false, false);
  effects::SetLevellingLimiter(true);
}

// Whether every effect type the chain attaches is registered: ApplyDspChain leaves out an
// effect it cannot attach without a word, and a figure for half a chain would mislead.
bool EffectsAvailable(audio::HSTREAM h) {
  for (audio::DWORD type : {audio::FX_BFX_FREEVERB, audio::FX_DX8_REVERB, audio::FX_DX8_I3DL2REVERB,
                            audio::FX_BFX_ECHO4, audio::FX_BFX_VOLUME, audio::FX_BFX_PEAKEQ,
                            audio::FX_BFX_COMPRESSOR2}) {
    const audio::HFX fx = audio::ChannelSetFX(h, type, 0);
    if (!fx) {
      std::fprintf(stderr, "effect type 0x%x cannot be attached (error %d)\n", type,
                   audio::ErrorGetCode());
      return false;
    }
    audio::ChannelRemoveFX(h, fx);
  }
  return true;
}

// The decoding tempo stream over `path`, 0 with a message when it cannot be made; `levelled`:
// the source gets a levelling gain stage (+6 dB, enough for the limiter to act on the peaks).
audio::HSTREAM OpenTempo(const std::string& path, bool levelled = false) {
  const audio::HSTREAM src =
      audio::StreamCreateFile(path, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  if (!src) {
    std::fprintf(stderr, "cannot open %s (error %d)\n", path.c_str(), audio::ErrorGetCode());
    return 0;
  }
  if (levelled && effects::AttachLevelStage(src, 6.0f).slot < 0) {
    std::fprintf(stderr, "cannot attach the levelling stage\n");
    audio::StreamFree(src);
    return 0;
  }
  const audio::HSTREAM h = audio::TempoCreate(
      src, audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::FX_FREESOURCE);
  if (!h) {
    std::fprintf(stderr, "cannot make the tempo stream (error %d)\n", audio::ErrorGetCode());
    audio::StreamFree(src);
    return 0;
  }
  audio::ChannelSetAttribute(h, audio::ATTRIB_TEMPO, kTempoPercent);
  return h;
}

// Pulls a decoding channel to its end; returns the seconds of audio delivered.
double Drain(audio::HSTREAM h) {
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(h, &info) || info.chans == 0 || info.freq == 0) return 0;
  std::vector<float> buf(16384);
  double frames = 0;
  for (;;) {
    const audio::DWORD got =
        audio::ChannelGetData(h, buf.data(), static_cast<audio::DWORD>(buf.size() * sizeof(float)));
    if (got == static_cast<audio::DWORD>(-1)) break;
    frames += got / static_cast<double>(sizeof(float) * info.chans);
  }
  return frames / info.freq;
}

// One timed pass: open, attach the chain (unless the reference), pull to the end, free.
// Negative when the stream cannot be made.
double TimedRun(const std::string& path, int reverb, double* delivered) {
  const auto t0 = Clock::now();
  const audio::HSTREAM h = OpenTempo(path, reverb > 0);
  if (!h) return -1;
  if (reverb > 0) {
    SwitchEffectsOn(reverb);
    effects::ApplyDspChain(h);
  }
  *delivered = Drain(h);
  if (reverb > 0) effects::RemoveDspChain();
  audio::StreamFree(h);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double length = argc > 1 ? std::atof(argv[1]) : 120.0;
  if (!(length >= 1 && length <= 3600)) {
    std::fprintf(stderr, "usage: bench_dsp_chain [SECONDS]   (1..3600, default 120)\n");
    return 2;
  }
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) /
                       ("sonderlane-dsp-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  if (ec || !fs::create_directories(dir, ec)) {
    std::fprintf(stderr, "cannot make a temporary folder: %s\n", ec.message().c_str());
    return 1;
  }
  const std::string path = (dir / "music.flac").string();
  int status = 0;
  if (!MakeMusic(path, length)) {
    std::fprintf(stderr, "ffmpeg could not make the test file\n");
    status = 1;
  }

  effects::RegisterBuiltInEffects();
  if (status == 0) {
    const audio::HSTREAM probe = OpenTempo(path);
    if (!probe || !EffectsAvailable(probe)) status = 1;
    if (probe) audio::StreamFree(probe);
  }

  constexpr int kCount = static_cast<int>(std::size(kVariants));
  double best[kCount];
  std::fill(std::begin(best), std::end(best), 1e30);
  double delivered[kCount] = {};
  // Interleaved, so that load from elsewhere on the machine falls on every variant alike.
  for (int run = 0; run < kRuns && status == 0; ++run) {
    for (int v = 0; v < kCount && status == 0; ++v) {
      const double t = TimedRun(path, kVariants[v].reverb, &delivered[v]);
      if (t < 0) status = 1;
      best[v] = std::min(best[v], t);
    }
  }
  fs::remove_all(dir, ec);
  if (status != 0) return status;

  const double audio_s = delivered[0];
  for (int v = 1; v < kCount; ++v) {
    if (delivered[v] < audio_s * 0.99 || delivered[v] > audio_s * 1.01) {
      std::fprintf(stderr, "%s delivered %.2f s, the reference %.2f s\n", kVariants[v].name,
                   delivered[v], audio_s);
      return 1;
    }
  }
  std::printf("audio: %.1f s of 44.1 kHz stereo source, %.1f s delivered at tempo +%.0f %%\n",
              length, audio_s, kTempoPercent);
  std::printf("chain: echo, EQ (preamp -3, +4/-2/+3 dB), compressor, width 150 %%, "
              "centre cancel +50 %%, volume 80 %%, levelling +6 dB with its limiter\n");
  std::printf("%-24s %9s %14s %12s\n", "run (best of 3)", "time s", "chain % core", "whole xRT");
  for (int v = 0; v < kCount; ++v) {
    const double xrt = audio_s / best[v];
    if (v == 0) {
      std::printf("%-24s %9.3f %14s %12.1f\n", kVariants[v].name, best[v], "-", xrt);
    } else {
      const double cost = (best[v] - best[0]) / audio_s * 100.0;
      std::printf("%-24s %9.3f %14.2f %12.1f\n", kVariants[v].name, best[v], cost, xrt);
    }
  }
  return 0;
}

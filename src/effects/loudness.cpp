// Loudness levelling: tag texts read strictly, and files measured with libebur128 while the audio
// layer decodes them.
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "audio.h"
#include "cancel_token.h"

namespace effects {

namespace {

// Strips spaces and tabs from both ends, but NUL bytes only from the back, so a text padded with
// trailing zero bytes still reads as a number.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Takes at most one leading '+', because from_chars does not accept one itself. The whole text
// must be consumed, so "1.5x" and "" give nothing. "inf" and "nan" parse, but the finiteness check
// rejects them.
std::optional<double> Number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct StateCloser {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

}  // namespace

std::optional<double> ParseReplayGainDb(std::string_view text) {
  text = Trim(text);
  // Only the spellings "dB" and "db" are cut. The rest is trimmed again, so "-6.48 dB" becomes
  // "-6.48" before parsing.
  if (text.size() >= 2 && (text.substr(text.size() - 2) == "dB" || text.substr(text.size() - 2) == "db")) {
    text = Trim(text.substr(0, text.size() - 2));
  }
  const std::optional<double> v = Number(text);
  if (!v || std::fabs(*v) > 64) return std::nullopt;
  return v;
}

std::optional<double> ParseReplayGainPeak(std::string_view text) {
  const std::optional<double> v = Number(Trim(text));
  if (!v || *v <= 0 || *v >= 16) return std::nullopt;
  return v;
}

std::optional<double> ParseOpusR128Gain(std::string_view text) {
  text = Trim(text);
  int q78 = 0;
  // The '+' is skipped by hand, since integer from_chars rejects it. A second '+', as in "++5",
  // still fails.
  const char* first = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), q78);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Only values that fit a signed 16-bit field are kept. For example, "-1280" gives -1280/256 = -5
  // dB against -23 LUFS, and adding 5 dB gives 0 dB to the -18 reference.
  if (q78 < -32768 || q78 > 32767) return std::nullopt;
  constexpr double kOpusReferenceLufs = -23.0;
  return q78 / 256.0 + (kReferenceLufs - kOpusReferenceLufs);
}

std::optional<LoudnessGain> GainFromTags(std::string_view replaygain_gain,
                                         std::string_view replaygain_peak,
                                         std::string_view opus_r128_gain) {
  // The ReplayGain gain decides the source. Its peak is parsed independently, and a bad peak text
  // only leaves the peak empty.
  if (std::optional<double> gain = ParseReplayGainDb(replaygain_gain)) {
    return LoudnessGain{*gain, ParseReplayGainPeak(replaygain_peak)};
  }
  // The Opus gain carries no peak, so no ceiling limit can apply to it later.
  if (std::optional<double> gain = ParseOpusR128Gain(opus_r128_gain)) return LoudnessGain{*gain, {}};
  return std::nullopt;
}

LoudnessGain GainFromMeasure(const LoudnessMeasure& m) {
  // A file measured at -23 LUFS gets +5 dB, and one at -10 LUFS gets -8 dB.
  return {kReferenceLufs - m.integrated_lufs, m.true_peak};
}

std::optional<LoudnessMeasure> MeasureLoudness(const std::string& path, const cancel::Token* cancel,
                                               double start, double end) {
  const audio::HSTREAM stream = audio::StreamCreateFile(
      path, 0, 0, audio::UNICODE_FLAG | audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  if (!stream) return std::nullopt;
  // A range is set only when one is asked for, so the defaults (0, -1) decode the whole file. The
  // stream is freed on every early return.
  if ((start > 0 || end >= 0) && !audio::StreamSetRange(stream, start, end)) {
    audio::StreamFree(stream);
    return std::nullopt;
  }
  audio::ChannelInfo info;
  std::optional<LoudnessMeasure> result;
  if (audio::ChannelGetInfo(stream, &info) && info.chans > 0 && info.freq > 0) {
    std::unique_ptr<ebur128_state, StateCloser> state(
        ebur128_init(info.chans, info.freq, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    // One block holds 16384 frames of all channels, interleaved.
    std::vector<float> block(static_cast<std::size_t>(info.chans) * 16384);
    bool ok = state != nullptr;
    while (ok) {
      // Cancellation is checked once per block, so it takes effect within one block's decode.
      if (cancel && cancel->Cancelled()) {
        ok = false;
        break;
      }
      const audio::DWORD got =
          audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(block.size() * sizeof(float)));
      if (got == static_cast<audio::DWORD>(-1)) break;  // the end, or a decoding error at the end
      // For example, stereo with 131072 bytes read gives 131072 / 4 / 2 = 16384 frames.
      const std::size_t frames = got / sizeof(float) / info.chans;
      ok = ebur128_add_frames_float(state.get(), block.data(), frames) == EBUR128_SUCCESS;
    }
    double lufs = 0;
    // A non-finite loudness, as with only silence, yields no result rather than an infinite gain.
    if (ok && ebur128_loudness_global(state.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
      double peak = 0;
      // The peak is the largest true peak over all channels. A channel whose query fails is
      // skipped rather than failing the measurement.
      for (unsigned c = 0; c < info.chans; ++c) {
        double p = 0;
        if (ebur128_true_peak(state.get(), c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
      }
      result = LoudnessMeasure{lufs, peak};
    }
  }
  audio::StreamFree(stream);
  return result;
}

// The pre-amp is returned only when there is no gain. A known gain ignores it.
double AppliedGainDb(const std::optional<LoudnessGain>& gain, double preamp_db, double ceiling) {
  if (!gain) return preamp_db;
  double db = gain->gain_db;
  if (gain->peak && *gain->peak > 0) {
    // For example, with ceiling 1.0 and peak 0.988525, headroom is about 0.1 dB, so a +5 dB gain
    // is cut to about 0.1. A peak above the ceiling makes headroom negative and lowers the gain
    // below 0.
    const double headroom = 20 * std::log10(ceiling / *gain->peak);
    db = std::min(db, headroom);
  }
  return db;
}

}  // namespace effects

// Loudness levelling's arithmetic and measuring: the gain that brings a file to the reference
// loudness (-18 LUFS, the ReplayGain 2.0 reference), from its ReplayGain or Opus R128 tags when
// it has them, else from a measurement of its EBU R128 integrated loudness and true peak.
// Measuring decodes the whole file: run it on a worker, never on the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cancel {
class Token;
}

namespace effects {

inline constexpr double kReferenceLufs = -18.0;

// What levelling knows of a file: the gain to the reference in dB, and the true peak (linear,
// 1.0 = full scale) when known.
struct LoudnessGain {
  double gain_db = 0;
  std::optional<double> peak;
};

// A ReplayGain text as tags hold it ("-6.48 dB", "+2.1 dB", "-6.48"); nothing when it is not a
// finite number of decibels within +-64 dB.
std::optional<double> ParseReplayGainDb(std::string_view text);
// A peak text ("0.988525"); nothing unless a finite number above 0 and below 16.
std::optional<double> ParseReplayGainPeak(std::string_view text);
// Opus's R128_TRACK_GAIN: a whole number in 1/256 dB relative to -23 LUFS, as the gain to the
// -18 LUFS reference (5 dB more); nothing when it is not such a number.
std::optional<double> ParseOpusR128Gain(std::string_view text);

// The gain of a file with tags: REPLAYGAIN_TRACK_GAIN (and its peak) first, else Opus's
// R128_TRACK_GAIN; nothing when neither reads as a gain.
std::optional<LoudnessGain> GainFromTags(std::string_view replaygain_gain,
                                         std::string_view replaygain_peak,
                                         std::string_view opus_r128_gain);

// A measurement: integrated loudness (LUFS) and true peak (linear).
struct LoudnessMeasure {
  double integrated_lufs = 0;
  double true_peak = 0;
};
// The gain a measurement asks for.
LoudnessGain GainFromMeasure(const LoudnessMeasure& m);

// Decodes `path` to its end and measures it (EBU R128, true peak on 4x oversampling); with a
// range, only seconds `start` .. `end` of it (end -1: to the end; a track of a CUE sheet).
// Nothing when the file cannot be decoded, holds only silence (no integrated loudness), or
// `cancel` was cancelled meanwhile.
std::optional<LoudnessMeasure> MeasureLoudness(const std::string& path, const cancel::Token* cancel,
                                               double start = 0, double end = -1);

// The gain to apply, in dB: the file's gain plus `preamp_db` when it came from neither tags nor a
// measurement (the pre-amp is for files levelling knows nothing of), lowered so that the known
// peak stays under `ceiling` (linear).
double AppliedGainDb(const std::optional<LoudnessGain>& gain, double preamp_db, double ceiling);

}  // namespace effects

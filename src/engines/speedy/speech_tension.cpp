// The per-hop measure of speech change behind the nonlinear speed-up.
#include "speech_tension.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>

namespace speedy {

namespace {

// Window length: about 23 ms, long enough to resolve the harmonics of a low voice, short enough
// to see a plosive as a change of its own.
int WindowFor(int sample_rate, int hop) {
  const double want = sample_rate * 0.023;
  int size = 16;
  while (size * 2 <= want) size *= 2;
  if (want - size > size * 2 - want) size *= 2;
  while (size < hop) size *= 2;
  return size;
}

// Tuning of the measure.
constexpr float kSpeechLevelFallDbPerHop = 0.03f;  // the speech level decays 3 dB a second
constexpr float kSilenceBelowDb = 40.0f;  // this far below the speech level counts as silence
constexpr float kLoudWithinDb = 10.0f;    // this close to it counts as fully voiced
constexpr float kSteadyFlux = 0.10f;  // spectral flux of a held vowel: no change
constexpr float kFluxRange = 0.35f;   // flux this far above it: a full transition
constexpr float kOnsetRiseDb = 15.0f;  // energy rise over 20 ms that marks a full onset

}  // namespace

struct SpeechTension::Fft {
  explicit Fft(int size) : config(kiss_fftr_alloc(size, 0, nullptr, nullptr)), out(size / 2 + 1) {}
  ~Fft() { kiss_fftr_free(config); }
  kiss_fftr_cfg config;
  std::vector<kiss_fft_cpx> out;
};

SpeechTension::SpeechTension(int sample_rate, int hop)
    : sample_rate_(sample_rate),
      hop_(hop),
      window_(WindowFor(sample_rate, hop)),
      first_bin_(std::max(1, static_cast<int>(std::lround(100.0 * window_ / sample_rate)))),
      end_bin_(std::max(first_bin_ + 1,
                        std::min(window_ / 2 + 1,
                                 static_cast<int>(std::lround(7000.0 * window_ / sample_rate)) + 1))),
      fft_(std::make_unique<Fft>(window_)),
      shape_(window_),
      frame_(window_),
      bands_(end_bin_ - first_bin_),
      last_bands_(end_bin_ - first_bin_) {
  for (int i = 0; i < window_; ++i) {
    shape_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / window_));
  }
  mono_.reserve(static_cast<size_t>(window_) * 4);
  Reset();
}

SpeechTension::~SpeechTension() = default;

void SpeechTension::Reset() {
  // The window of hop 0 is centred on its middle and reaches back before the first sample.
  mono_first_ = hop_ / 2 - window_ / 2;
  mono_.assign(static_cast<size_t>(-mono_first_), 0.0f);
  samples_pushed_ = 0;
  hops_measured_ = 0;
  std::fill(last_bands_.begin(), last_bands_.end(), 0.0f);
  level_db_ = -60.0f;
  energy_db_[0] = energy_db_[1] = -100.0f;
}

void SpeechTension::Push(const float* samples, int frames, int channels,
                         std::vector<HopMeasure>& out) {
  const size_t at = mono_.size();
  mono_.resize(at + frames);
  const float scale = 1.0f / channels;
  for (int f = 0; f < frames; ++f) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += samples[f * channels + c];
    mono_[at + f] = sum * scale;
  }
  samples_pushed_ += frames;
  MeasureReadyHops(out);
}

void SpeechTension::Finish(std::vector<HopMeasure>& out) {
  const int64_t hops = (samples_pushed_ + hop_ - 1) / hop_;
  if (hops_measured_ >= hops) return;
  const int64_t end_needed = (hops - 1) * hop_ + hop_ / 2 + window_ / 2;
  const int64_t end_now = mono_first_ + static_cast<int64_t>(mono_.size());
  if (end_needed > end_now) mono_.resize(mono_.size() + (end_needed - end_now), 0.0f);
  MeasureReadyHops(out);
}

void SpeechTension::MeasureReadyHops(std::vector<HopMeasure>& out) {
  const int64_t end = mono_first_ + static_cast<int64_t>(mono_.size());
  int64_t start = hops_measured_ * hop_ + hop_ / 2 - window_ / 2;
  while (start + window_ <= end) {
    out.push_back(MeasureHop(mono_.data() + (start - mono_first_)));
    ++hops_measured_;
    start += hop_;
  }
  // Keep only what the next hop's window needs.
  const int64_t drop = std::min<int64_t>(start - mono_first_, static_cast<int64_t>(mono_.size()));
  if (drop > 0) {
    mono_.erase(mono_.begin(), mono_.begin() + drop);
    mono_first_ += drop;
  }
}

HopMeasure SpeechTension::MeasureHop(const float* window_start) {
  double power = 0;
  for (int i = 0; i < window_; ++i) {
    frame_[i] = window_start[i] * shape_[i];
    power += static_cast<double>(frame_[i]) * frame_[i];
  }
  // Hann window: mean square of the windowed samples is 3/8 of the signal's.
  const float energy_db =
      static_cast<float>(10.0 * std::log10(power / (window_ * 0.375) + 1e-10));
  level_db_ = std::max(energy_db, level_db_ - kSpeechLevelFallDbPerHop);

  kiss_fftr(fft_->config, frame_.data(), fft_->out.data());
  // Magnitudes compressed (fourth root of power) so the strong low harmonics do not drown the
  // change in the weaker formants and fricatives.
  double sum = 0, last_sum = 0, diff = 0;
  for (int b = first_bin_; b < end_bin_; ++b) {
    const kiss_fft_cpx& x = fft_->out[b];
    const float m = std::sqrt(std::sqrt(x.r * x.r + x.i * x.i));
    const int k = b - first_bin_;
    bands_[k] = m;
    sum += m;
    last_sum += last_bands_[k];
    diff += std::fabs(m - last_bands_[k]);
  }
  bands_.swap(last_bands_);
  const float flux = static_cast<float>(diff / (sum + last_sum + 1e-9));

  const float floor_db = level_db_ - kSilenceBelowDb - 10.0f;
  const float rise = std::max(energy_db, floor_db) - std::max(energy_db_[1], floor_db);
  energy_db_[1] = energy_db_[0];
  energy_db_[0] = energy_db;

  HopMeasure m;
  m.loudness = std::clamp(
      (energy_db - (level_db_ - kSilenceBelowDb)) / (kSilenceBelowDb - kLoudWithinDb), 0.0f, 1.0f);
  const float spectral = (flux - kSteadyFlux) / kFluxRange;
  const float onset = rise / kOnsetRiseDb;
  m.change = m.loudness * std::clamp(std::max(spectral, onset), 0.0f, 1.0f);
  return m;
}

}  // namespace speedy

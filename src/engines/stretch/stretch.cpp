// The phase-locked phase vocoder behind stretch::Stretch (see stretch.h for the contract).
//
// Each output hop one window of input is analysed. The channels share one phase plan: peaks are
// picked on the summed power of all channels, and every bin of a peak's region (from the lowest
// point below one peak to the lowest point below the next) is turned by the same rotation, the one
// that carries the peak's phase on from the previous output window at the peak's measured
// frequency (identity phase locking). Because the rotation is the same for every channel, the
// phase differences between channels, and with them the stereo image, pass through untouched.
// Regions whose energy jumps at an onset take their input phase as it is (a phase reset), which
// keeps attacks sharp. Transposition moves each region to the bin its peak's new frequency falls
// in and advances the peak's phase at that new frequency.
#include "stretch.h"

#include <algorithm>
#include <cmath>

#include "kiss_fftr.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SL_STRETCH_HAVE_MXCSR 1
#endif

namespace stretch {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;

// The tonality limit used when the caller passes 0: about 8 kHz at 44.1 kHz, above the formants
// and harmonics that carry speech, below the sibilants.
constexpr float kAutomaticTonalityLimit = 0.18f;

// Onsets are judged on bands a third of an octave wide (from about 90 Hz up), so a gliding pitch,
// which moves energy between neighbouring bins but hardly between bands, is not taken for one.
constexpr int kBands = 24;
constexpr float kLowestBand = 0.002f;  // fraction of the sample rate
// A band has an onset when its energy rose by this factor (6 dB) against the reference analysis.
constexpr float kOnsetBandRise = 4.0f;
// A window is an onset when bands that rose hold at least this share of its energy (weighted by
// frequency, so consonants count as much as vowels). Lower values reset phases more often
// (crisper attacks, rougher steady vowels); higher values smear plosives.
constexpr float kOnsetShare = 0.4f;
// Peaks quieter than this fraction of the loudest bin are not worth a region of their own.
constexpr float kPeakFloor = 1e-9f;

kiss_fftr_cfg Plan(void* p) { return static_cast<kiss_fftr_cfg>(p); }

float WrapPhase(float x) { return x - kTwoPi * std::nearbyint(x / kTwoPi); }

// Keeps denormal arithmetic out of the FFTs while audio decays towards silence.
class FlushDenormals {
 public:
#ifdef SL_STRETCH_HAVE_MXCSR
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

}  // namespace

Stretch::~Stretch() { ReleasePlans(); }

void Stretch::ReleasePlans() {
  kiss_fftr_free(Plan(forward_plan_));
  kiss_fftr_free(Plan(inverse_plan_));
  forward_plan_ = nullptr;
  inverse_plan_ = nullptr;
}

void Stretch::configure(int channels, int block_samples, int interval_samples,
                        bool split_computation) {
  ReleasePlans();
  channels_ = std::max(1, channels);
  fft_size_ = kiss_fftr_next_fast_size_real(std::max(64, block_samples));
  bins_ = fft_size_ / 2 + 1;
  hop_ = std::clamp(interval_samples, std::max(1, fft_size_ / 16), fft_size_ / 2);
  split_ = split_computation;
  forward_plan_ = kiss_fftr_alloc(fft_size_, 0, nullptr, nullptr);
  inverse_plan_ = kiss_fftr_alloc(fft_size_, 1, nullptr, nullptr);

  window_.resize(fft_size_);
  for (int i = 0; i < fft_size_; ++i)
    window_[i] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i) / fft_size_);
  ola_norm_.resize(hop_);
  for (int i = 0; i < hop_; ++i) {
    double sum = 0;
    for (int n = i; n < fft_size_; n += hop_) sum += double(window_[n]) * window_[n];
    ola_norm_[i] = static_cast<float>(1.0 / (std::max(sum, 1e-3) * fft_size_));
  }

  hist_size_ = fft_size_ + hop_ + 1;
  out_size_ = fft_size_ + 2 * hop_;
  history_.assign(channels_, std::vector<float>(hist_size_));
  out_ring_.assign(channels_, std::vector<float>(out_size_));
  frame_in_.assign(channels_, std::vector<float>(fft_size_));
  frame_ref_in_.assign(channels_, std::vector<float>(fft_size_));
  spectrum_.assign(channels_, std::vector<Complex>(bins_));
  out_spectrum_.assign(channels_, std::vector<Complex>(bins_));
  ref_sum_.assign(bins_, {});
  time_buf_.assign(fft_size_, 0.0f);
  prev_sum_.assign(bins_, {});
  prev_out_sum_.assign(bins_, {});
  power_.assign(bins_, 0.0f);
  sum_.assign(bins_, {});
  peaks_.assign(bins_, 0);
  region_start_.assign(bins_ + 1, 0);
  band_edges_.assign(kBands + 1, 0);
  bin_band_.assign(bins_, 0);
  band_rose_.assign(kBands, false);
  for (int b = 0; b <= kBands; ++b) {
    float f = kLowestBand * std::pow(0.5f / kLowestBand, static_cast<float>(b) / kBands);
    band_edges_[b] = b == 0 ? 1 : std::min(bins_, static_cast<int>(std::lround(f * fft_size_)));
    if (b > 0) band_edges_[b] = std::max(band_edges_[b], band_edges_[b - 1]);
  }
  band_edges_[kBands] = bins_;
  for (int b = 0; b < kBands; ++b)
    for (int k = band_edges_[b]; k < band_edges_[b + 1]; ++k) bin_band_[k] = b;
  reset();
}

void Stretch::setTransposeSemitones(float semitones, float tonality_limit) {
  transpose_ = std::pow(2.0f, std::clamp(semitones, -48.0f, 48.0f) / 12.0f);
  tonality_limit_ = tonality_limit > 0 ? std::min(tonality_limit, 0.5f) : kAutomaticTonalityLimit;
}

void Stretch::reset() {
  for (auto& h : history_) std::fill(h.begin(), h.end(), 0.0f);
  for (auto& o : out_ring_) std::fill(o.begin(), o.end(), 0.0f);
  std::fill(prev_sum_.begin(), prev_sum_.end(), Complex{});
  std::fill(prev_out_sum_.begin(), prev_out_sum_.end(), Complex{});
  input_count_ = 0;
  out_read_ = 0;
  ready_ = 0;
  emitted_in_hop_ = 0;
  pending_ = Pending{};
  prev_input_pos_ = 0;
  have_prev_ = false;
  reset_last_ = false;
}

int Stretch::inputLatency() const { return fft_size_ / 2; }

int Stretch::outputLatency() const { return fft_size_ / 2 + (split_ ? hop_ : 0); }

float Stretch::MapFrequency(float f) const {
  if (f <= tonality_limit_) return f * transpose_;
  return tonality_limit_ * transpose_ + (f - tonality_limit_);
}

// ---- Input and output rings -------------------------------------------------------------------

void Stretch::PushInput(const float* const* inputs, int from, int to) {
  if (to <= from) return;
  int skip = std::max(0, (to - from) - hist_size_);
  input_count_ += skip;
  from += skip;
  for (int c = 0; c < channels_; ++c) {
    float* ring = history_[c].data();
    int64_t pos = input_count_;
    for (int i = from; i < to; ++i, ++pos) ring[pos % hist_size_] = inputs[c][i];
  }
  input_count_ += to - from;
}

void Stretch::CopyWindow(int c, int64_t end_pos, float* dst) const {
  const float* ring = history_[c].data();
  int64_t start = end_pos - fft_size_;
  for (int i = 0; i < fft_size_; ++i) {
    int64_t pos = start + i;
    // Positions before the first input read as silence (the ring starts zeroed).
    float v = pos < 0 ? 0.0f : ring[pos % hist_size_];
    dst[i] = v * window_[i];
  }
}

// ---- One window: analysis, phase plan, synthesis -----------------------------------------------

void Stretch::StartStep(int64_t input_pos) {
  Pending& p = pending_;
  p.active = true;
  p.units_done = 0;
  p.units_total = 2 * channels_ + 1;
  p.input_pos = input_pos;
  p.frame_start = out_read_ + (split_ ? hop_ : 0);
  int64_t hop_in = input_pos - prev_input_pos_;
  // The previous analysis serves as the phase reference while it lies between half a hop and
  // half a window back; further apart its phase differences alias, closer they are too noisy.
  p.need_ref = have_prev_ && (hop_in < hop_ / 2 || hop_in > fft_size_ / 2);
  p.ref_distance = p.need_ref ? hop_ : static_cast<int>(hop_in);
  for (int c = 0; c < channels_; ++c) {
    CopyWindow(c, input_pos, frame_in_[c].data());
    if (p.need_ref) CopyWindow(c, input_pos - hop_, frame_ref_in_[c].data());
  }
  if (p.need_ref) std::fill(ref_sum_.begin(), ref_sum_.end(), Complex{});
}

void Stretch::RunUnits(int up_to) {
  Pending& p = pending_;
  up_to = std::min(up_to, p.units_total);
  while (p.units_done < up_to) {
    int u = p.units_done;
    if (u < channels_) {
      AnalyseChannel(u);
    } else if (u == channels_) {
      ProcessSpectrum();
    } else {
      SynthesiseChannel(u - channels_ - 1);
    }
    ++p.units_done;
  }
  if (p.units_done == p.units_total) p.active = false;
}

void Stretch::AnalyseChannel(int c) {
  auto* out = reinterpret_cast<kiss_fft_cpx*>(spectrum_[c].data());
  kiss_fftr(Plan(forward_plan_), frame_in_[c].data(), out);
  if (pending_.need_ref) {
    auto* ref = reinterpret_cast<kiss_fft_cpx*>(out_spectrum_[c].data());
    kiss_fftr(Plan(forward_plan_), frame_ref_in_[c].data(), ref);
    for (int k = 0; k < bins_; ++k) ref_sum_[k] += out_spectrum_[c][k];
  }
}

void Stretch::ProcessSpectrum() {
  const Pending& p = pending_;
  const std::vector<Complex>& ref = p.need_ref ? ref_sum_ : prev_sum_;

  // Channel sum (phase reference) and summed power (peak picking) of this analysis.
  float max_power = 0;
  for (int k = 0; k < bins_; ++k) {
    float pw = 0;
    Complex s{};
    for (int c = 0; c < channels_; ++c) {
      pw += std::norm(spectrum_[c][k]);
      s += spectrum_[c][k];
    }
    power_[k] = pw;
    sum_[k] = s;
    max_power = std::max(max_power, pw);
  }

  // Onset: the share of the (frequency-weighted) energy that sits in bands that jumped.
  bool onset = !have_prev_;
  if (have_prev_ && !reset_last_ && max_power > 0) {
    double rise = 0, total = 0;
    for (int b = 0; b < kBands; ++b) {
      double now = 0, before = 0;
      for (int k = band_edges_[b]; k < band_edges_[b + 1]; ++k) {
        now += double(k) * std::norm(sum_[k]);
        before += double(k) * std::norm(ref[k]);
      }
      band_rose_[b] = now > kOnsetBandRise * before;
      total += now;
      if (band_rose_[b]) rise += now;
    }
    onset = total > 0 && rise > kOnsetShare * total;
  }

  // Peaks on the summed power, and regions between them split at the lowest bin.
  int npeaks = 0;
  float floor = std::max(max_power * kPeakFloor, 1e-30f);
  for (int k = 2; k + 2 < bins_; ++k) {
    float v = power_[k];
    if (v > floor && v > power_[k - 1] && v >= power_[k + 1] && v > power_[k - 2] &&
        v >= power_[k + 2])
      peaks_[npeaks++] = k;
  }
  region_start_[0] = 0;
  for (int i = 1; i < npeaks; ++i) {
    int lo = peaks_[i - 1];
    for (int k = peaks_[i - 1] + 1; k < peaks_[i]; ++k)
      if (power_[k] < power_[lo]) lo = k;
    region_start_[i] = lo + 1 > peaks_[i] ? peaks_[i] : lo;
  }
  region_start_[npeaks] = bins_;

  for (int c = 0; c < channels_; ++c)
    std::fill(out_spectrum_[c].begin(), out_spectrum_[c].end(), Complex{});

  const float bin_to_freq = 1.0f / fft_size_;
  const float d = static_cast<float>(p.ref_distance);
  const bool identity = transpose_ == 1.0f;
  if (npeaks == 0 && identity) {
    for (int c = 0; c < channels_; ++c) out_spectrum_[c] = spectrum_[c];
  }
  for (int i = 0; i < npeaks; ++i) {
    int pk = peaks_[i];
    Complex s = sum_[pk];
    float freq = pk * bin_to_freq;  // cycles per sample
    if (have_prev_ && d > 0 && std::norm(ref[pk]) > 0) {
      float advance = std::arg(s * std::conj(ref[pk]));
      float expected = kTwoPi * freq * d;
      freq += WrapPhase(advance - expected) / (kTwoPi * d);
    }
    float out_freq = identity ? freq : MapFrequency(freq);
    int shift = identity ? 0 : static_cast<int>(std::lround(MapFrequency(pk * bin_to_freq) *
                                                            fft_size_)) - pk;
    int target = pk + shift;
    if (target <= 0 || target >= bins_ - 1) continue;

    // In an onset window only the regions in bands that jumped restart from their input phase;
    // steady partials under a consonant keep their continuity.
    // A peak with nothing under it in the reference has no phase to carry on either.
    bool reset_region = (onset && (!have_prev_ || band_rose_[bin_band_[pk]])) ||
                        std::norm(ref[pk]) == 0.0f;
    Complex rotor{1.0f, 0.0f};
    float mag = std::abs(s);
    if (!reset_region && mag > 0) {
      float phase = std::arg(prev_out_sum_[target]) + kTwoPi * out_freq * hop_;
      rotor = std::polar(1.0f, phase) * std::conj(s) / mag;
    }
    int lo = std::max(region_start_[i], -shift);
    int hi = std::min(region_start_[i + 1], bins_ - shift);
    for (int c = 0; c < channels_; ++c) {
      const Complex* in = spectrum_[c].data();
      Complex* out = out_spectrum_[c].data() + shift;
      for (int k = lo; k < hi; ++k) out[k] += in[k] * rotor;
    }
  }
  // The DC and Nyquist bins of a real signal carry no phase of their own.
  for (int c = 0; c < channels_; ++c) {
    out_spectrum_[c][0] = {out_spectrum_[c][0].real(), 0.0f};
    out_spectrum_[c][bins_ - 1] = {out_spectrum_[c][bins_ - 1].real(), 0.0f};
  }

  for (int k = 0; k < bins_; ++k) {
    Complex out{};
    for (int c = 0; c < channels_; ++c) out += out_spectrum_[c][k];
    prev_out_sum_[k] = out;
  }
  std::swap(sum_, prev_sum_);
  prev_input_pos_ = p.input_pos;
  have_prev_ = true;
  // A silent window resets nothing worth protecting, so the next one may still be an onset.
  reset_last_ = onset && max_power > 0;
}

void Stretch::SynthesiseChannel(int c) {
  auto* in = reinterpret_cast<const kiss_fft_cpx*>(out_spectrum_[c].data());
  kiss_fftri(Plan(inverse_plan_), in, time_buf_.data());
  float* ring = out_ring_[c].data();
  int64_t start = pending_.frame_start;
  int idx = static_cast<int>(start % out_size_);
  for (int i = 0; i < fft_size_; ++i) {
    ring[idx] += time_buf_[i] * window_[i];
    if (++idx == out_size_) idx = 0;
  }
}

// ---- The caller's blocks ------------------------------------------------------------------------

void Stretch::process(const float* const* inputs, int input_frames, float* const* outputs,
                      int output_frames) {
  if (channels_ == 0) return;  // not configured: there is nothing to write into
  FlushDenormals flush;
  input_frames = std::max(0, input_frames);
  output_frames = std::max(0, output_frames);
  int pushed = 0;
  int emitted = 0;
  while (emitted < output_frames) {
    if (ready_ == 0) {
      // A hop boundary: the input that belongs to this point of the output is due.
      int due = static_cast<int>(int64_t(emitted) * input_frames / output_frames);
      PushInput(inputs, pushed, due);
      pushed = due;
      if (split_) {
        if (pending_.active) RunUnits(pending_.units_total);
        StartStep(input_count_);
      } else {
        StartStep(input_count_);
        RunUnits(pending_.units_total);
      }
      ready_ = hop_;
      emitted_in_hop_ = 0;
    }
    int n = std::min(ready_, output_frames - emitted);
    int base = static_cast<int>(out_read_ % out_size_);
    for (int c = 0; c < channels_; ++c) {
      float* ring = out_ring_[c].data();
      float* dst = outputs[c] + emitted;
      int idx = base;
      for (int i = 0; i < n; ++i) {
        dst[i] = ring[idx] * ola_norm_[emitted_in_hop_ + i];
        ring[idx] = 0.0f;
        if (++idx == out_size_) idx = 0;
      }
    }
    out_read_ += n;
    ready_ -= n;
    emitted_in_hop_ += n;
    emitted += n;
    if (split_ && pending_.active) {
      int64_t due = (int64_t(pending_.units_total) * emitted_in_hop_ + hop_ - 1) / hop_;
      RunUnits(static_cast<int>(due));
    }
  }
  PushInput(inputs, pushed, input_frames);
}

}  // namespace stretch

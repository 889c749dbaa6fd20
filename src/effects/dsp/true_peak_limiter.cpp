#include "true_peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace effects::dsp {

namespace {
float Clamped(float v, float lo, float hi, float fallback) {
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
// Modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}
constexpr double kKaiserBeta = 6.0;
}  // namespace

void TruePeakLimiter::Prepare(int rate, int channels) {
  const bool valid = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8;
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
  if (!valid) {
    history_.clear();
    delay_.clear();
    Reset();
    return;
  }
  // Fractional-delay windowed sincs, each normalised to unity gain at DC.
  const int m = kHalfTaps;
  for (int p = 1; p <= 3; ++p) {
    const double f = p / 4.0;
    double sum = 0;
    for (int j = -m + 1; j <= m; ++j) {
      const double t = f - j;  // distance of sample (j) from the point
      const double sinc = std::sin(M_PI * t) / (M_PI * t);
      const double r = t / m;
      const double w =
          BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(kKaiserBeta);
      taps_[j + m - 1][p - 1] = static_cast<float>(sinc * w);
      sum += sinc * w;
    }
    for (auto& row : taps_) row[p - 1] = static_cast<float>(row[p - 1] / sum);
  }
  lookahead_ = std::max(2, 2 * static_cast<int>(std::lround(double(rate) * kLookaheadMs / 2000.0)));
  box_ = lookahead_ / 2;
  hold_ = lookahead_ + 2 * kGuardFrames;
  history_.assign(static_cast<std::size_t>(channels) * 4 * m, 0.0f);
  min_frame_.assign(hold_ + 1, 0);
  min_gain_.assign(hold_ + 1, 1.0f);
  box1_.assign(box_, 1.0f);
  box2_.assign(box_, 1.0f);
  delay_frames_ = LatencyFrames();
  delay_.assign(static_cast<std::size_t>(delay_frames_) * channels, 0.0f);
  Reset();
}

int TruePeakLimiter::LatencyFrames() const {
  return rate_ == 0 ? 0 : kHalfTaps + lookahead_ - 1 + kGuardFrames;
}

void TruePeakLimiter::SetParams(const Params& p) {
  params_.ceiling_db = Clamped(p.ceiling_db, -20.0f, 0.0f, -1.0f);
  params_.release_ms = Clamped(p.release_ms, 10.0f, 1000.0f, 100.0f);
  if (rate_ == 0) return;
  release_coef_ = std::exp(-1000.0 / (double(params_.release_ms) * rate_));
  if (primed_) {
    ceiling_.SetTarget(DbToGain(params_.ceiling_db), RampFrames(rate_));
  } else {
    ceiling_.Set(DbToGain(params_.ceiling_db));
  }
}

void TruePeakLimiter::Reset() {
  primed_ = false;
  if (rate_ == 0) return;
  release_coef_ = std::exp(-1000.0 / (double(params_.release_ms) * rate_));
  ceiling_.Set(DbToGain(params_.ceiling_db));
  std::fill(history_.begin(), history_.end(), 0.0f);
  hist_pos_ = 0;
  last_interval_ = 0.0f;
  min_head_ = min_count_ = 0;
  frame_ = 0;
  held_ = 1.0;
  std::fill(box1_.begin(), box1_.end(), 1.0f);
  std::fill(box2_.begin(), box2_.end(), 1.0f);
  sum1_ = sum2_ = box_;
  box_pos_ = 0;
  since_reduced_ = 2 * box_;
  std::fill(delay_.begin(), delay_.end(), 0.0f);
  delay_pos_ = 0;
}

float TruePeakLimiter::IntervalPeak(const float* window) const {
  // The three phases side by side: one multiply-add of four lanes per sample, in two sums (even
  // and odd samples) so the additions do not wait on each other.
  float even[4] = {0.0f, 0.0f, 0.0f, 0.0f}, odd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int j = 0; j < 2 * kHalfTaps; j += 2) {
    for (int p = 0; p < 4; ++p) even[p] += taps_[j][p] * window[j];
    for (int p = 0; p < 4; ++p) odd[p] += taps_[j + 1][p] * window[j + 1];
  }
  return std::max(
      {std::fabs(even[0] + odd[0]), std::fabs(even[1] + odd[1]), std::fabs(even[2] + odd[2])});
}

// One frame of the gain path: the running minimum, the release, the two moving averages.
float TruePeakLimiter::NextGain(float wanted) {
  const int cap = hold_ + 1;
  while (min_count_ > 0) {
    const int back = (min_head_ + min_count_ - 1) % cap;
    if (min_gain_[back] < wanted) break;
    --min_count_;
  }
  const int slot = (min_head_ + min_count_) % cap;
  min_frame_[slot] = frame_;
  min_gain_[slot] = wanted;
  ++min_count_;
  if (min_frame_[min_head_] <= frame_ - hold_) {
    min_head_ = (min_head_ + 1) % cap;
    --min_count_;
  }
  ++frame_;
  const float hold = min_gain_[min_head_];

  // Down at once, up along the release (reaching exactly 1 once within float resolution).
  if (hold < held_) {
    held_ = hold;
  } else {
    held_ = hold + release_coef_ * (held_ - hold);
    if (hold - held_ < 1e-5) held_ = hold;  // -0.0001 dB: inaudible
  }
  since_reduced_ = held_ < 1.0 ? 0 : since_reduced_ + 1;

  const float held = static_cast<float>(held_);
  sum1_ += held - box1_[box_pos_];
  box1_[box_pos_] = held;
  const float avg1 = static_cast<float>(sum1_ / box_);
  sum2_ += avg1 - box2_[box_pos_];
  box2_[box_pos_] = avg1;
  if (++box_pos_ == box_) box_pos_ = 0;
  if (since_reduced_ >= 2 * box_) {
    // Both averages hold only ones: restart the sums exactly so unity is exact.
    sum1_ = sum2_ = box_;
    return 1.0f;
  }
  return std::min(1.0f, static_cast<float>(sum2_ / box_));
}

void TruePeakLimiter::Process(float* interleaved, int frames) {
  if (rate_ == 0 || frames <= 0) return;
  DenormalGuard guard;
  primed_ = true;
  const int ch = channels_;
  const int win = 2 * kHalfTaps;
  for (int n = 0; n < frames; ++n) {
    float* x = interleaved + static_cast<std::size_t>(n) * ch;
    // The history window now ends with this frame; its middle sample (kHalfTaps - 1 from the
    // start) is the frame whose surroundings are fully known.
    float sample_peak = 0.0f, interval = 0.0f;
    for (int c = 0; c < ch; ++c) {
      float* h = &history_[static_cast<std::size_t>(c) * 2 * win];
      h[hist_pos_] = h[hist_pos_ + win] = x[c];
      const float* window = h + hist_pos_ + 1;  // oldest to newest
      sample_peak = std::max(sample_peak, std::fabs(window[kHalfTaps - 1]));
      interval = std::max(interval, IntervalPeak(window));
    }
    if (++hist_pos_ == win) hist_pos_ = 0;
    const float peak = std::max({sample_peak, interval, last_interval_});
    last_interval_ = interval;
    const float ceiling = ceiling_.Next();
    const float wanted = peak > ceiling ? ceiling / peak : 1.0f;
    const float g = NextGain(wanted);

    float* d = &delay_[static_cast<std::size_t>(delay_pos_) * ch];
    for (int c = 0; c < ch; ++c) {
      const float out = d[c];
      d[c] = x[c];
      x[c] = g == 1.0f ? out : out * g;
    }
    if (++delay_pos_ == delay_frames_) delay_pos_ = 0;
  }
}

}  // namespace effects::dsp

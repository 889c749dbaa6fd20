// The pitch change's resampler.
#include "resampler.h"

#include <algorithm>
#include <cmath>

namespace speedy {

namespace {

constexpr double kZeroCrossings = 8;  // each side: steeper cut-off, more work per frame
constexpr int kTableSteps = 512;      // kernel table steps per input frame
constexpr double kCutoff = 0.95;      // of the lower Nyquist frequency: room for the roll-off

}  // namespace

// Builds the kernel table for ratio 1 before Reset clears the input, so Pull can run right away.
Resampler::Resampler(int channels) : channels_(channels), sum_(channels) {
  SetRatio(1.0);
  Reset();
}

void Resampler::SetRatio(double ratio) {
  ratio_ = ratio;
  // The cut-off drops only when the ratio exceeds 1: at ratio 2 it is 0.475, the support grows to
  // 8 / 0.475 ≈ 16.84 input frames and the table has ceil(16.84 × 512) + 2 = 8626 entries.
  const double cutoff = kCutoff * std::min(1.0, 1.0 / ratio);
  support_ = kZeroCrossings / cutoff;
  // The two extra entries keep Tap's k + 1 inside the table up to the full support.
  const int steps = static_cast<int>(std::ceil(support_ * kTableSteps)) + 2;
  kernel_.assign(steps, 0.0f);
  for (int k = 0; k < steps; ++k) {
    const double x = static_cast<double>(k) / kTableSteps;
    if (x >= support_) break;
    const double arg = M_PI * cutoff * x;
    const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
    const double u = x / support_;
    // The Blackman window falls to 0.42 − 0.5 + 0.08 = 0 at u = 1, so the kernel ends smoothly at
    // the support.
    const double window = 0.42 + 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2 * M_PI * u);
    kernel_[k] = static_cast<float>(sinc * window);
  }
}

float Resampler::Tap(double distance) const {
  const double at = std::fabs(distance) * kTableSteps;
  const size_t k = static_cast<size_t>(at);
  // Distances at or beyond the table's end weigh nothing.
  if (k + 1 >= kernel_.size()) return 0.0f;
  const float frac = static_cast<float>(at - static_cast<double>(k));
  return kernel_[k] + frac * (kernel_[k + 1] - kernel_[k]);
}

void Resampler::Push(const float* samples, int frames) {
  input_.insert(input_.end(), samples, samples + static_cast<size_t>(frames) * channels_);
  finishing_ = false;
}

int Resampler::Pull(float* out, int max_frames) {
  const int64_t end = first_ + static_cast<int64_t>(input_.size() / channels_);
  int made = 0;
  while (made < max_frames) {
    const int64_t from = static_cast<int64_t>(std::ceil(position_ - support_));
    const int64_t to = static_cast<int64_t>(std::floor(position_ + support_));
    // Normally waits until the last frame the kernel reaches has arrived; after Finish it runs
    // until the position passes the end, treating missing frames as silence.
    if (finishing_ ? position_ >= static_cast<double>(end) : to >= end) break;
    std::fill(sum_.begin(), sum_.end(), 0.0);
    double weights = 0;
    for (int64_t i = from; i <= to; ++i) {
      const float w = Tap(position_ - static_cast<double>(i));
      weights += w;
      if (i < first_ || i >= end) continue;  // silence before the start and after the end
      const float* frame = input_.data() + static_cast<size_t>(i - first_) * channels_;
      for (int c = 0; c < channels_; ++c) sum_[c] += w * frame[c];
    }
    // Dividing by the sum of all taps, including those on silent frames, keeps a constant signal
    // at unit gain.
    const double scale = weights > 0 ? 1.0 / weights : 0.0;
    for (int c = 0; c < channels_; ++c) out[made * channels_ + c] = static_cast<float>(sum_[c] * scale);
    ++made;
    position_ += ratio_;
  }
  // Keep only what the next output frame reaches back to.
  const int64_t keep = std::min(end, static_cast<int64_t>(std::ceil(position_ - support_)));
  // Frames before the next output's reach are dropped, but never past the end of the input.
  if (keep > first_) {
    input_.erase(input_.begin(), input_.begin() + static_cast<size_t>(keep - first_) * channels_);
    first_ = keep;
  }
  return made;
}

bool Resampler::Idle() const {
  const int64_t end = first_ + static_cast<int64_t>(input_.size() / channels_);
  return position_ >= static_cast<double>(end);
}

// The ratio and kernel survive a Reset.
void Resampler::Reset() {
  input_.clear();
  first_ = 0;
  position_ = 0;
  finishing_ = false;
}

}  // namespace speedy

// The shared feedback delay network: line lengths, absorption design and the per-frame loop.
#include "fdn_tank.h"

#include <algorithm>
#include <cmath>

#include "dsp_util.h"

namespace effects::dsp {

namespace {

constexpr float kShortestMs = 13.0f;
constexpr float kLongestMs = 47.0f;
// Four allpasses in series, then two side by side: one feeds the even lines, the other the odd.
constexpr std::array<float, FdnTank::kDiffusers> kDiffuserMs = {1.1f, 1.9f, 2.9f, 4.1f, 2.3f, 3.4f};
constexpr float kMostDiffusion = 0.65f;  // allpass coefficient at full diffusion
constexpr float kLowestPole = -0.9f;
constexpr float kHighestPole = 0.999f;  // a pole of 1 would hold its state forever

// Output sign patterns, orthogonal so that left and right are uncorrelated. Left sums to 4 over
// the even lines and to 0 over the odd ones, right the other way round: so the input is heard
// at once, on the left through one of the two last allpasses and on the right through the
// other, which keeps even the onset decorrelated.
constexpr std::array<float, FdnTank::kLines> kLeft = {1, -1, -1, 1, -1, -1, 1, 1,
                                                     1, -1, 1, 1, 1, 1, 1, -1};
constexpr std::array<float, FdnTank::kLines> kRight = {1, -1, 1, 1, 1, -1, 1, 1,
                                                      -1, 1, -1, 1, -1, 1, -1, 1};

bool IsPrime(int n) {
  if (n < 2) return false;
  for (int d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

int PrimeAtLeast(int n) {
  while (!IsPrime(n)) ++n;
  return n;
}

std::uint32_t PowerOfTwoAbove(int n) {
  std::uint32_t size = 1;
  while (size <= static_cast<std::uint32_t>(n)) size <<= 1;
  return size;
}

// One stage of the fast Walsh-Hadamard transform: butterflies h apart.
template <int h>
inline void Butterflies(float* x) {
  for (int i = 0; i < 16; i += 2 * h) {
    for (int j = i; j < i + h; ++j) {
      const float a = x[j], b = x[j + h];
      x[j] = a + b;
      x[j + h] = a - b;
    }
  }
}

// In-place fast Walsh-Hadamard transform of 16 values, scaled to stay orthonormal. The widest
// stage first, so the first two work on whole vectors.
inline void Hadamard16(float* x) {
  Butterflies<8>(x);
  Butterflies<4>(x);
  Butterflies<2>(x);
  Butterflies<1>(x);
  for (int i = 0; i < 16; ++i) x[i] *= 0.25f;
}

}  // namespace

float OnePolePoleForRatio(float ratio, float w) {
  if (!(ratio >= 0.0f)) ratio = 0.0f;
  const double r2 = double(ratio) * ratio;
  const double a = 1.0 - r2;
  if (std::fabs(a) < 1e-9) return 0.0f;
  const double b = 1.0 - r2 * std::cos(w);
  const double disc = b * b - a * a;
  if (disc < 0) return ratio < 1.0f ? kHighestPole : kLowestPole;
  // The roots multiply to 1; the one inside the unit circle, computed without cancellation.
  const double pole = a / (b + std::copysign(std::sqrt(disc), b));
  return std::clamp(static_cast<float>(pole), kLowestPole, kHighestPole);
}

void FdnTank::ComputeLengths(float scale, std::array<int, kLines>& lengths) const {
  int previous = 1;
  for (int i = 0; i < kLines; ++i) {
    const float ms = kShortestMs * std::pow(kLongestMs / kShortestMs, float(i) / (kLines - 1));
    const int wanted = static_cast<int>(std::lround(ms * scale * 0.001f * rate_));
    previous = PrimeAtLeast(std::max(wanted, previous + 1));
    lengths[i] = previous;
  }
}

void FdnTank::Prepare(int rate) {
  rate_ = rate;
  std::array<int, kLines> longest;
  ComputeLengths(1.0f, longest);
  line_size_ = PowerOfTwoAbove(longest.back());
  line_mask_ = line_size_ - 1;
  lines_.assign(std::size_t(line_size_) * kLines, 0.0f);

  for (int d = 0; d < kDiffusers; ++d) {
    const int wanted = static_cast<int>(std::lround(kDiffuserMs[d] * 0.001f * rate));
    diffuser_len_[d] = PrimeAtLeast(std::max(wanted, d + 2));
  }
  const std::uint32_t diffuser_size =
      PowerOfTwoAbove(*std::max_element(diffuser_len_.begin(), diffuser_len_.end()));
  diffuser_mask_ = diffuser_size - 1;
  for (auto& d : diffusers_) d.assign(diffuser_size, 0.0f);

  std::array<int, kLines> lengths;
  ComputeLengths(shape_.length_scale, lengths);
  lengths_.Jump(lengths);
  SetShape(shape_, 0);
  Reset();
}

void FdnTank::SetShape(const Shape& wanted, int frames) {
  Shape s = wanted;
  s.rt60 = std::max(s.rt60, 1e-6f);
  s.hf_ratio = std::clamp(s.hf_ratio, 0.001f, 2.0f);
  s.length_scale = std::clamp(s.length_scale, 0.35f, 1.0f);
  s.diffusion = std::clamp(s.diffusion, 0.0f, 1.0f);
  shape_ = s;
  if (rate_ == 0) return;
  s.hf_reference = std::clamp(s.hf_reference, 20.0f, 0.45f * rate_);

  // Lengths: a running crossfade finishes before the next one starts.
  std::array<int, kLines> lengths;
  ComputeLengths(s.length_scale, lengths);
  lengths_.Request(lengths, frames);

  // Decay: a line of L samples loses 60 dB in rt60 seconds at DC, and in rt60 * hf_ratio at
  // the reference frequency. A shorter treble decay is a one-pole lowpass matched there, which
  // keeps losing above it as air does. A longer one cannot be a one-pole lift (it would pass
  // unity towards Nyquist), so it is a first-order shelf turning over an octave below the
  // reference, whose top gain is set so that the gain at the reference comes out right; it
  // is capped at four times the RT60 so that every line stays below unity.
  const double w = 2.0 * M_PI * s.hf_reference / rate_;
  const double shelf_pole = [&] {
    const double t = std::tan(w / 4);
    return (1 - t) / (1 + t);
  }();
  const double omega = std::tan(w / 2) / std::tan(w / 4);
  for (int i = 0; i < kLines; ++i) {
    const double seconds = double(lengths[i]) / rate_;
    const double g = std::pow(10.0, -3.0 * seconds / s.rt60);
    const double hf_db = -60.0 * seconds / (s.rt60 * s.hf_ratio);
    if (s.hf_ratio <= 1.0f) {
      const double ratio = std::pow(10.0, (hf_db + 60.0 * seconds / s.rt60) / 20.0);
      const float pole = OnePolePoleForRatio(static_cast<float>(ratio), static_cast<float>(w));
      target_.c0[i] = static_cast<float>(g * (1.0 - pole));
      target_.c1[i] = 0.0f;
      target_.d1[i] = pole;
    } else {
      const double g_db = -60.0 * seconds / s.rt60;
      const double top_db = std::min(g_db + (hf_db - g_db) * (1 + omega * omega) / (omega * omega),
                                     g_db / 4);
      const double top = std::pow(10.0, top_db / 20.0);
      const double low = (g - top) * (1.0 - shelf_pole) / 2;
      target_.c0[i] = static_cast<float>(top + low);
      target_.c1[i] = static_cast<float>(low - top * shelf_pole);
      target_.d1[i] = static_cast<float>(shelf_pole);
    }
  }
  diffusion_target_ = kMostDiffusion * s.diffusion;

  if (frames <= 0) {
    coef_ = target_;
    coef_left_ = 0;
    diffusion_ = diffusion_target_;
    diffusion_left_ = 0;
    return;
  }
  for (int i = 0; i < kLines; ++i) {
    step_.c0[i] = (target_.c0[i] - coef_.c0[i]) / frames;
    step_.c1[i] = (target_.c1[i] - coef_.c1[i]) / frames;
    step_.d1[i] = (target_.d1[i] - coef_.d1[i]) / frames;
  }
  coef_left_ = frames;
  diffusion_step_ = (diffusion_target_ - diffusion_) / frames;
  diffusion_left_ = frames;
}

void FdnTank::Reset() {
  std::fill(lines_.begin(), lines_.end(), 0.0f);
  for (auto& d : diffusers_) std::fill(d.begin(), d.end(), 0.0f);
  last_in_.fill(0.0f);
  last_out_.fill(0.0f);
  lengths_.Settle();
  coef_ = target_;
  coef_left_ = 0;
  diffusion_ = diffusion_target_;
  diffusion_left_ = 0;
}

void FdnTank::Process(const float* in, float* out_left, float* out_right, int frames) {
  if (rate_ == 0) return;
  float* const lines = lines_.data();
  alignas(32) float v[kLines];
  for (int n = 0; n < frames; ++n) {
    // Diffuse the input through the allpasses in series, then split it in two.
    const float k = diffusion_;
    auto allpass = [&](int d, float x) {
      float* buf = diffusers_[d].data();
      const float delayed = buf[(pos_ - diffuser_len_[d]) & diffuser_mask_];
      const float w = FlushDenormal(x - k * delayed);
      buf[pos_ & diffuser_mask_] = w;
      return delayed + k * w;
    };
    float x = in[n];
    for (int d = 0; d < kSeriesDiffusers; ++d) x = allpass(d, x);
    // Spread over sixteen lines with unit energy.
    const float even = 0.25f * allpass(kSeriesDiffusers, x);
    const float odd = 0.25f * allpass(kSeriesDiffusers + 1, x);

    // Read each line (crossfading while its length changes), absorb, mix, write back.
    const std::array<int, kLines>& to = lengths_.to();
    if (lengths_.fading()) {
      const std::array<int, kLines>& from = lengths_.from();
      const float fade = lengths_.fade();
      for (int i = 0; i < kLines; ++i) {
        const float* line = lines + std::size_t(i) * line_size_;
        const float a = line[(pos_ - from[i]) & line_mask_];
        const float b = line[(pos_ - to[i]) & line_mask_];
        v[i] = a + fade * (b - a);
      }
    } else {
      for (int i = 0; i < kLines; ++i) {
        v[i] = lines[std::size_t(i) * line_size_ + ((pos_ - to[i]) & line_mask_)];
      }
    }
    for (int i = 0; i < kLines; ++i) {
      const float y = FlushDenormal(coef_.c0[i] * v[i] + coef_.c1[i] * last_in_[i] +
                                    coef_.d1[i] * last_out_[i]);
      last_in_[i] = v[i];
      last_out_[i] = v[i] = y;
    }
    Hadamard16(v);
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < kLines; ++i) {
      const float s = FlushDenormal(v[i] + (i % 2 ? odd : even));
      lines[std::size_t(i) * line_size_ + (pos_ & line_mask_)] = s;
      left += kLeft[i] * s;
      right += kRight[i] * s;
    }
    out_left[n] = 0.25f * left;
    out_right[n] = 0.25f * right;
    ++pos_;

    // Glides.
    if (coef_left_ > 0) {
      if (--coef_left_ == 0) {
        coef_ = target_;
      } else {
        for (int i = 0; i < kLines; ++i) {
          coef_.c0[i] += step_.c0[i];
          coef_.c1[i] += step_.c1[i];
          coef_.d1[i] += step_.d1[i];
        }
      }
    }
    if (diffusion_left_ > 0) {
      diffusion_ = --diffusion_left_ == 0 ? diffusion_target_ : diffusion_ + diffusion_step_;
    }
    lengths_.Step();
  }
}

}  // namespace effects::dsp

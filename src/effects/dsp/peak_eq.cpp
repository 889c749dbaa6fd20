/*
 * Clamps the request against the prepared rate, designs peaking-biquad coefficients from it, and
 * filters every channel in place. SetParams keeps the raw request, designs a target and a
 * per-sample step; Process moves one step before filtering each frame; Prepare re-clamps the kept
 * request for the new rate, then Reset snaps the coefficients to the target.
 */
#include "peak_eq.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace effects::dsp {

namespace {
float Clamped(float v, float lo, float hi, float fallback) {
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
// Zeroes filter state below 1e-30 so a decaying tail does not linger in denormal values.
double Flush(double x) { return std::fabs(x) < 1e-30 ? 0.0 : x; }
}  // namespace

PeakEq::Params PeakEq::Clamp(const Params& p) const {
  Params out;
  // Before a valid Prepare the top is 20000 Hz; at 44100 Hz it is 0.45 x 44100 = 19845 Hz.
  const float top = rate_ > 0 ? 0.45f * static_cast<float>(rate_) : 20000.0f;
  // The max keeps the upper bound at or above 20, so the clamp's range is never inverted.
  out.center = Clamped(p.center, 20.0f, std::max(20.0f, top), 1000.0f);
  out.bandwidth = Clamped(p.bandwidth, 0.1f, 10.0f, 1.0f);
  // A NaN, zero or negative q selects the bandwidth form in Design.
  out.q = std::isnan(p.q) || p.q <= 0.0f ? 0.0f : std::clamp(p.q, 0.1f, 50.0f);
  out.gain = Clamped(p.gain, -24.0f, 24.0f, 0.0f);
  return out;
}

PeakEq::Coefs PeakEq::Design() const {
  // dB over 40 gives the square root of the linear gain: +6 dB gives about 1.41.
  const double a = std::pow(10.0, params_.gain / 40.0);
  const double w0 = 2 * M_PI * params_.center / rate_;
  const double sn = std::sin(w0), cs = std::cos(w0);
  double alpha;
  if (params_.q > 0) {
    alpha = sn / (2 * params_.q);
  } else {
    // Bandwidth in octaves between the half-gain (in dB) points, with the bilinear warp.
    alpha = sn * std::sinh(std::log(2.0) / 2 * params_.bandwidth * w0 / sn);
  }
  // A very wide band near Nyquist makes alpha astronomically large: the filter is then a plain
  // gain; the cap keeps the poles off the unit circle.
  alpha = std::min(alpha, 1e4);
  const double a0 = 1 + alpha / a;
  Coefs k;
  k.b0 = (1 + alpha * a) / a0;
  k.b1 = -2 * cs / a0;
  k.b2 = (1 - alpha * a) / a0;
  k.a1 = k.b1;
  k.a2 = (1 - alpha / a) / a0;
  return k;
}

void PeakEq::Prepare(int rate, int channels) {
  const bool valid = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8;
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
  params_ = Clamp(asked_);
  Reset();
}

void PeakEq::SetParams(const Params& p) {
  asked_ = p;
  params_ = Clamp(p);
  if (rate_ == 0) return;
  target_ = Design();
  // Before the first processed block a change jumps straight to the new coefficients.
  if (!primed_) {
    now_ = target_;
    glide_left_ = 0;
    return;
  }
  // At least one frame, so the step division below never divides by zero.
  glide_left_ = std::max(1, RampFrames(rate_));
  const double n = glide_left_;
  step_.b0 = (target_.b0 - now_.b0) / n;
  step_.b1 = (target_.b1 - now_.b1) / n;
  step_.b2 = (target_.b2 - now_.b2) / n;
  step_.a1 = (target_.a1 - now_.a1) / n;
  step_.a2 = (target_.a2 - now_.a2) / n;
}

void PeakEq::Reset() {
  if (rate_ > 0) now_ = target_ = Design();
  glide_left_ = 0;
  std::fill(std::begin(s1_), std::end(s1_), 0.0);
  std::fill(std::begin(s2_), std::end(s2_), 0.0);
  primed_ = false;
}

void PeakEq::Process(float* interleaved, int frames) {
  if (rate_ == 0 || frames <= 0) return;
  DenormalGuard guard;
  primed_ = true;
  const int ch = channels_;
  for (int n = 0; n < frames; ++n) {
    if (glide_left_ > 0) {
      // The glide's last frame copies the target exactly, dropping the rounding the summed steps
      // gathered.
      if (--glide_left_ == 0) {
        now_ = target_;
      } else {
        now_.b0 += step_.b0;
        now_.b1 += step_.b1;
        now_.b2 += step_.b2;
        now_.a1 += step_.a1;
        now_.a2 += step_.a2;
      }
    }
    const Coefs k = now_;
    float* x = interleaved + static_cast<std::size_t>(n) * ch;
    for (int c = 0; c < ch; ++c) {
      const double in = x[c];
      const double out = k.b0 * in + s1_[c];
      s1_[c] = Flush(k.b1 * in - k.a1 * out + s2_[c]);
      s2_[c] = Flush(k.b2 * in - k.a2 * out);
      x[c] = static_cast<float>(out);
    }
  }
}

}  // namespace effects::dsp

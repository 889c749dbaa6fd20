/*
 * Prepare checks the format and sizes the hold parts. SetParams limits each control and sets the
 * three ramps. Process turns each frame's held peak into a smoothed reduction and applies one gain
 * to every channel of that frame. The state carried between Process calls is the reduction in dB,
 * the part peaks and the ramps; Reset clears it, and Prepare calls Reset. Until the first Process
 * after Prepare or Reset, SetParams makes the ramps jump; after that they glide.
 */
#include "compressor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace effects::dsp {

namespace {
// A NaN gives the fallback, because std::clamp would pass it through.
float Clamped(float v, float lo, float hi, float fallback) {
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
// The one-pole coefficient that covers 1 - 1/e of a step in `ms` milliseconds.
double TimeCoef(float ms, int rate) { return std::exp(-1000.0 / (double(ms) * rate)); }
constexpr float kLog2ToDb = 6.0205999f;   // 20 log10(2)
constexpr float kDbToLog2 = 0.16609640f;  // 1 / kLog2ToDb
constexpr float kFloorDb = -150.0f;
}  // namespace

// A format that is refused sets rate_ to 0, and Process then returns at once.
void Compressor::Prepare(int rate, int channels) {
  const bool valid = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8;
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
  // At 48000 Hz a part is ceil(25 / 1000 * 48000 / 8) = 150 frames.
  part_len_ = std::max(1, static_cast<int>(std::ceil(kHoldMs / 1000.0 * rate / kHoldParts)));
  Reset();
}

void Compressor::UpdateTimes() {
  if (rate_ == 0) return;
  attack_coef_ = TimeCoef(params_.attack, rate_);
  release_coef_ = TimeCoef(params_.release, rate_);
}

// Attack and release take effect at once. Only threshold, slope and make-up glide, over 960 frames
// at 48 kHz.
void Compressor::SetParams(const Params& p) {
  params_.gain = Clamped(p.gain, -60.0f, 60.0f, 0.0f);
  params_.threshold = Clamped(p.threshold, -60.0f, 0.0f, 0.0f);
  params_.ratio = Clamped(p.ratio, 1.0f, 100.0f, 1.0f);
  params_.attack = Clamped(p.attack, 0.01f, 500.0f, 10.0f);
  params_.release = Clamped(p.release, 0.01f, 5000.0f, 200.0f);
  UpdateTimes();
  const float slope = 1.0f - 1.0f / params_.ratio;
  if (!primed_) {
    threshold_.Set(params_.threshold);
    slope_.Set(slope);
    makeup_.Set(params_.gain);
    return;
  }
  const int frames = RampFrames(rate_);
  threshold_.SetTarget(params_.threshold, frames);
  slope_.SetTarget(slope, frames);
  makeup_.SetTarget(params_.gain, frames);
}

void Compressor::Reset() {
  UpdateTimes();
  threshold_.Set(params_.threshold);
  slope_.Set(1.0f - 1.0f / params_.ratio);
  makeup_.Set(params_.gain);
  reduction_db_ = 0.0;
  std::fill(std::begin(part_peak_), std::end(part_peak_), 0.0f);
  parts_max_ = filling_ = 0.0f;
  part_fill_ = part_pos_ = 0;
  primed_ = false;
}

void Compressor::Process(float* interleaved, int frames) {
  if (rate_ == 0 || frames <= 0) return;
  DenormalGuard guard;
  // From here on, SetParams glides instead of jumping.
  primed_ = true;
  const int ch = channels_;
  const double att = attack_coef_, rel = release_coef_;
  double red = reduction_db_;
  for (int n = 0; n < frames; ++n) {
    float* x = interleaved + static_cast<std::size_t>(n) * ch;
    for (int c = 0; c < ch; ++c) filling_ = std::max(filling_, std::fabs(x[c]));
    // The peak is taken before a finished part is stored, so it always includes the current frame.
    const float peak = std::max(filling_, parts_max_);
    if (++part_fill_ == part_len_) {
      part_peak_[part_pos_] = filling_;
      part_pos_ = (part_pos_ + 1) % kHoldParts;
      parts_max_ = *std::max_element(std::begin(part_peak_), std::end(part_peak_));
      filling_ = 0.0f;
      part_fill_ = 0;
    }
    const float thr = threshold_.Next(), slope = slope_.Next(), makeup = makeup_.Next();
    // 20 log10 computed through log2: a peak of 0.5 gives -6.02 dB.
    const float level = peak > 0.0f ? std::max(kFloorDb, kLog2ToDb * std::log2(peak)) : kFloorDb;
    // With threshold -20 and ratio 4 (slope 0.75), a level of -8 dB is 12 dB over, so the
    // reduction wanted is 9 dB.
    const double want = std::max(0.0f, level - thr) * slope;
    const double coef = want > red ? att : rel;
    red = want + coef * (red - want);
    if (red < 1e-9) red = 0.0;  // released fully: no denormal tail
    // With make-up 0 and a reduction of 9 dB, g = 2^(-9 x 0.166) ≈ 0.355.
    const float g = std::exp2((makeup - static_cast<float>(red)) * kDbToLog2);
    for (int c = 0; c < ch; ++c) x[c] *= g;
  }
  reduction_db_ = red;
}

}  // namespace effects::dsp

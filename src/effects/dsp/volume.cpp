/*
 * Applies one gliding linear gain to every interleaved channel, jumping instead of gliding until
 * the first block after Prepare or Reset.
 */
#include "volume.h"

#include <algorithm>
#include <cmath>

namespace effects::dsp {

void Volume::Prepare(int rate, int channels) {
  const bool valid = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8;
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
  Reset();
}

void Volume::SetParams(const Params& p) {
  // NaN falls back to unity; any other value is held to 0..16.
  params_.gain = std::isnan(p.gain) ? 1.0f : std::clamp(p.gain, 0.0f, 16.0f);
  if (primed_) {
    gain_.SetTarget(params_.gain, RampFrames(rate_));
  } else {
    gain_.Set(params_.gain);
  }
}

void Volume::Reset() {
  gain_.Set(params_.gain);
  primed_ = false;
}

void Volume::Process(float* interleaved, int frames) {
  // channels_ is 0 after an unsupported Prepare, so the block passes unchanged.
  if (channels_ <= 0 || frames <= 0) return;
  primed_ = true;
  int n = 0;
  float* s = interleaved;
  for (; n < frames && gain_.moving(); ++n) {
    const float g = gain_.Next();
    for (int c = 0; c < channels_; ++c) *s++ *= g;
  }
  const float g = gain_.value();
  // Once the glide ends, unity leaves the rest untouched; otherwise one flat multiply covers the
  // remaining samples.
  if (n == frames || g == 1.0f) return;
  const long count = static_cast<long>(frames - n) * channels_;
  for (long i = 0; i < count; ++i) s[i] *= g;
}

}  // namespace effects::dsp

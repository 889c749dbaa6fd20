// The music reverb: levels and the tank's shape from the four controls.
#include "dx8_reverb.h"

#include <algorithm>

#include "clamp_param.h"

namespace effects::dsp {

namespace {

// The frequency at which the reverb time is scaled by hf_rt_ratio.
constexpr float kHfReference = 5000.0f;

// -96 dB is the bottom of the range and means silence, not a trace of the tail.
float LevelGain(float db) { return db <= -96.0f ? 0.0f : DbToGain(db); }

}  // namespace

// An out-of-range rate is clamped rather than refused. Apply(false) makes the shape and the levels
// jump.
void Dx8Reverb::Prepare(int rate, int channels) {
  rate_ = std::clamp(rate, 8000, 192000);
  channels_ = std::max(channels, 0);
  tank_.Prepare(rate_);
  Apply(false);
  Reset();
}

void Dx8Reverb::SetParams(const Params& p) {
  params_.in_gain_db = ClampParam(p.in_gain_db, -96.0f, 0.0f, 0.0f);
  params_.reverb_mix_db = ClampParam(p.reverb_mix_db, -96.0f, 0.0f, -96.0f);
  params_.reverb_time_ms = ClampParam(p.reverb_time_ms, 0.001f, 3000.0f, 1000.0f);
  params_.hf_rt_ratio = ClampParam(p.hf_rt_ratio, 0.001f, 0.999f, 0.5f);
  // Before Prepare only the values are stored; Prepare applies them.
  if (rate_ > 0) Apply(true);
}

void Dx8Reverb::Apply(bool glide) {
  const int frames = glide ? RampFrames(rate_) : 0;
  FdnTank::Shape shape;
  shape.rt60 = params_.reverb_time_ms * 0.001f;
  shape.hf_ratio = params_.hf_rt_ratio;
  shape.hf_reference = kHfReference;
  tank_.SetShape(shape, frames);
  in_gain_.SetTarget(LevelGain(params_.in_gain_db), frames);
  mix_.SetTarget(LevelGain(params_.reverb_mix_db), frames);
}

// The ramps jump to their targets, so a glide in progress ends at once.
void Dx8Reverb::Reset() {
  if (rate_ == 0) return;
  tank_.Reset();
  in_gain_.Set(in_gain_.target());
  mix_.Set(mix_.target());
}

void Dx8Reverb::Process(float* io, int frames) {
  if (rate_ == 0 || channels_ < 1 || io == nullptr || frames <= 0) return;
  DenormalGuard guard;
  const int ch = channels_;
  // The scratch buffers hold kChunk frames, so 600 frames run as 256, 256 and 88.
  for (int done = 0; done < frames;) {
    const int n = std::min(kChunk, frames - done);
    float* block = io + std::size_t(done) * ch;
    for (int i = 0; i < n; ++i) {
      const float* f = block + std::size_t(i) * ch;
      // Only the first two channels are summed; any others are not read.
      const float mono = ch == 1 ? f[0] : 0.5f * (f[0] + f[1]);
      in_[i] = in_gain_.Next() * mono;
    }
    tank_.Process(in_.data(), left_.data(), right_.data(), n);
    for (int i = 0; i < n; ++i) {
      float* f = block + std::size_t(i) * ch;
      // The mix gain moves once per frame, so a change glides across chunk boundaries.
      const float g = mix_.Next();
      f[0] += g * left_[i];
      if (ch > 1) f[1] += g * right_[i];
    }
    done += n;
  }
}

}  // namespace effects::dsp

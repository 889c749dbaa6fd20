// The classic room reverb: combs and allpasses, and freeze.
#include "freeverb.h"

#include <algorithm>
#include <cmath>

#include "clamp_param.h"

namespace effects::dsp {

namespace {

// The design's tuning, in samples at 44.1 kHz.
constexpr std::array<int, Freeverb::kCombs> kCombLengths = {1116, 1188, 1277, 1356,
                                                           1422, 1491, 1557, 1617};
constexpr std::array<int, Freeverb::kAllpasses> kAllpassLengths = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kInputGain = 0.015f;  // per channel of the summed input
constexpr float kAllpassFeedback = 0.5f;
constexpr float kRoomScale = 0.28f, kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;

}  // namespace

// Carves all 24 lines of both sides out of one memory_ vector; each Line's data pointer points
// into it, so they are rebuilt here every time memory_ is reassigned.
void Freeverb::Prepare(int rate, int channels) {
  rate_ = std::clamp(rate, 8000, 192000);
  channels_ = std::max(channels, 0);
  const double scale = rate_ / 44100.0;
  auto scaled = [&](int length, int side) {
    // At 48000 Hz the first left comb is round(1116 * 1.0884) = 1215 frames and the first right
    // one round(1139 * 1.0884) = 1240.
    return std::max(1, static_cast<int>(std::lround((length + side * kStereoSpread) * scale)));
  };
  std::size_t total = 0;
  for (int side = 0; side < 2; ++side) {
    for (int len : kCombLengths) total += scaled(len, side);
    for (int len : kAllpassLengths) total += scaled(len, side);
  }
  memory_.assign(total, 0.0f);
  float* next = memory_.data();
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < kCombs; ++i) {
      tanks_[side].combs[i] = Line{next, scaled(kCombLengths[i], side), 0, 0.0f};
      next += tanks_[side].combs[i].length;
    }
    for (int i = 0; i < kAllpasses; ++i) {
      tanks_[side].allpasses[i] = Line{next, scaled(kAllpassLengths[i], side), 0, 0.0f};
      next += tanks_[side].allpasses[i].length;
    }
  }
  // The ramps jump to the current params; Reset then clears the lines and snaps every ramp to its
  // target.
  Apply(false);
  Reset();
}

void Freeverb::SetParams(const Params& p) {
  params_.dry = ClampParam(p.dry, 0.0f, 1.0f, 1.0f);
  params_.wet = ClampParam(p.wet, 0.0f, 3.0f, 0.0f);
  params_.room_size = ClampParam(p.room_size, 0.0f, 1.0f, 0.5f);
  params_.damp = ClampParam(p.damp, 0.0f, 1.0f, 0.5f);
  params_.width = ClampParam(p.width, 0.0f, 1.0f, 1.0f);
  // Any mode other than 1 counts as normal.
  params_.mode = p.mode == 1 ? 1 : 0;
  if (rate_ > 0) Apply(true);
}

void Freeverb::Apply(bool glide) {
  const int frames = glide ? RampFrames(rate_) : 0;
  const Params& p = params_;
  const bool freeze = p.mode == 1;
  // Room size 0..1 maps to feedback 0.7..0.98; freeze holds the combs at exactly unity, and its
  // zero damping below keeps them unfiltered.
  feedback_.SetTarget(freeze ? 1.0f : p.room_size * kRoomScale + kRoomOffset, frames);
  // The damping pole, tuned at 44.1 kHz, raised to keep its time constant at this rate.
  const float pole = p.damp * kDampScale;
  // Damp 0.5 gives pole 0.2 at 44.1 kHz; at 88200 Hz it becomes 0.2^0.5, about 0.447.
  damp_.SetTarget(freeze ? 0.0f : std::pow(pole, 44100.0f / rate_), frames);
  input_gain_.SetTarget(freeze ? 0.0f : kInputGain, frames);
  dry_.SetTarget(p.dry, frames);
  // Width 1 sends each tail only to its own side (same = wet, cross = 0); width 0 gives both
  // wet/2, so the two sides get the same wet mix.
  wet_same_.SetTarget(p.wet * (0.5f + 0.5f * p.width), frames);
  wet_cross_.SetTarget(p.wet * (0.5f - 0.5f * p.width), frames);
}

void Freeverb::Reset() {
  // Before Prepare there are no lines to clear.
  if (rate_ == 0) return;
  std::fill(memory_.begin(), memory_.end(), 0.0f);
  for (Tank& tank : tanks_) {
    for (Line& l : tank.combs) l.index = 0, l.store = 0.0f;
    for (Line& l : tank.allpasses) l.index = 0;
  }
  for (Ramp* r : {&feedback_, &damp_, &input_gain_, &dry_, &wet_same_, &wet_cross_}) {
    r->Set(r->target());
  }
}

float Freeverb::Run(Tank& tank, float input, float feedback, float damp) {
  float out = 0.0f;
  for (Line& c : tank.combs) {
    const float y = c.data[c.index];
    // The comb's feedback goes through a one-pole lowpass: store moves from y back towards its old
    // value by damp, so damp 0 feeds y back unfiltered.
    c.store = FlushDenormal(y + damp * (c.store - y));
    c.data[c.index] = FlushDenormal(input + c.store * feedback);
    if (++c.index == c.length) c.index = 0;
    out += y;
  }
  for (Line& a : tank.allpasses) {
    const float delayed = a.data[a.index];
    a.data[a.index] = FlushDenormal(out + delayed * kAllpassFeedback);
    if (++a.index == a.length) a.index = 0;
    out = delayed - out;
  }
  return out;
}

void Freeverb::Process(float* io, int frames) {
  if (rate_ == 0 || channels_ < 1 || io == nullptr || frames <= 0) return;
  DenormalGuard guard;
  const int ch = channels_;
  for (int n = 0; n < frames; ++n) {
    float* f = io + std::size_t(n) * ch;
    const float feedback = feedback_.Next();
    const float damp = damp_.Next();
    const float gain = input_gain_.Next();
    const float dry = dry_.Next();
    const float same = wet_same_.Next();
    const float cross = wet_cross_.Next();
    if (ch == 1) {
      // One tank; its input as loud as a stereo pair of the same sound would give.
      const float out = Run(tanks_[0], 2.0f * gain * f[0], feedback, damp);
      // In mono, same + cross equals wet at every width.
      f[0] = dry * f[0] + (same + cross) * out;
      continue;
    }
    // Both tanks take the same summed input; only their line lengths differ. Channels after the
    // first two are left untouched.
    const float input = gain * (f[0] + f[1]);
    const float left = Run(tanks_[0], input, feedback, damp);
    const float right = Run(tanks_[1], input, feedback, damp);
    const float l = f[0], r = f[1];
    f[0] = dry * l + same * left + cross * right;
    f[1] = dry * r + same * right + cross * left;
  }
}

}  // namespace effects::dsp

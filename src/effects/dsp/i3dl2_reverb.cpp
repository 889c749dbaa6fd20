// The environmental reverb: the reflection pattern, the delays, and levels in millibels.
#include "i3dl2_reverb.h"

#include <algorithm>
#include <cmath>

#include "clamp_param.h"

namespace effects::dsp {

namespace {

// The reflection pattern: times after the first reflection (ms) and gains, irregular so that
// no two taps form a pitch, with some inverted as from surfaces at odd angles.
constexpr std::array<float, I3dl2Reverb::kTaps> kLeftMs = {0.0f, 3.1f, 5.3f, 8.9f,
                                                          12.7f, 16.1f, 21.5f, 27.7f};
constexpr std::array<float, I3dl2Reverb::kTaps> kLeftGains = {1.0f,  0.84f, -0.71f, 0.62f,
                                                             -0.55f, 0.46f, 0.38f, -0.31f};
constexpr std::array<float, I3dl2Reverb::kTaps> kRightMs = {0.6f,  2.3f,  6.7f,  9.8f,
                                                           11.3f, 17.9f, 23.3f, 29.1f};
constexpr std::array<float, I3dl2Reverb::kTaps> kRightGains = {0.93f, -0.8f, 0.69f, 0.6f,
                                                              -0.5f, 0.44f, -0.37f, 0.3f};
// The longest reflections_delay (0.3 s) plus the longest reverb_delay (0.1 s) plus room for the
// pattern, whose last tap is at 29.1 ms.
constexpr float kLongestDelay = 0.3f + 0.1f + 0.03f;  // seconds, with the pattern

// -10000 mB is the bottom of every level's range and means silence.
float LevelGain(float mb) { return mb <= -10000.0f ? 0.0f : MillibelsToGain(mb); }

// Scales the gains so their squares sum to 1: the left ones square to 3.3487, so the first tap
// becomes 1 / 1.830, about 0.546.
std::array<float, I3dl2Reverb::kTaps> UnitEnergy(const std::array<float, I3dl2Reverb::kTaps>& g) {
  float energy = 0.0f;
  for (float v : g) energy += v * v;
  std::array<float, I3dl2Reverb::kTaps> out;
  for (int i = 0; i < I3dl2Reverb::kTaps; ++i) out[i] = g[i] / std::sqrt(energy);
  return out;
}

}  // namespace

void I3dl2Reverb::Prepare(int rate, int channels) {
  rate_ = std::clamp(rate, 8000, 192000);
  channels_ = std::max(channels, 0);
  // The smallest power of two above the longest delay in frames, so positions wrap with
  // line_mask_: at 48000 Hz, 20640 + 1 frames need 32768.
  std::uint32_t size = 1;
  while (size <= static_cast<std::uint32_t>(kLongestDelay * rate_) + 1) size <<= 1;
  line_.assign(size, 0.0f);
  line_mask_ = size - 1;
  // Tap offsets in frames, added to the reflections delay in Reflect.
  for (int i = 0; i < kTaps; ++i) {
    left_taps_[i] = static_cast<int>(std::lround(kLeftMs[i] * 0.001f * rate_));
    right_taps_[i] = static_cast<int>(std::lround(kRightMs[i] * 0.001f * rate_));
  }
  left_gains_ = UnitEnergy(kLeftGains);
  right_gains_ = UnitEnergy(kRightGains);
  // The tank is prepared before Apply hands it a shape.
  tank_.Prepare(rate_);
  Apply(false);
  Reset();
}

void I3dl2Reverb::SetParams(const Params& p) {
  Params& q = params_;
  // Levels are millibels, hundredths of a decibel; -10000 means silence, and a silent room level
  // also mutes both wet paths in Apply.
  q.room = ClampParam(p.room, -10000.0f, 0.0f, -10000.0f);
  q.room_hf = ClampParam(p.room_hf, -10000.0f, 0.0f, 0.0f);
  q.room_rolloff_factor = ClampParam(p.room_rolloff_factor, 0.0f, 10.0f, 0.0f);
  q.decay_time = ClampParam(p.decay_time, 0.1f, 20.0f, 1.49f);
  q.decay_hf_ratio = ClampParam(p.decay_hf_ratio, 0.1f, 2.0f, 0.83f);
  q.reflections = ClampParam(p.reflections, -10000.0f, 1000.0f, -10000.0f);
  q.reflections_delay = ClampParam(p.reflections_delay, 0.0f, 0.3f, 0.007f);
  q.reverb = ClampParam(p.reverb, -10000.0f, 2000.0f, -10000.0f);
  q.reverb_delay = ClampParam(p.reverb_delay, 0.0f, 0.1f, 0.011f);
  q.diffusion = ClampParam(p.diffusion, 0.0f, 100.0f, 100.0f);
  q.density = ClampParam(p.density, 0.0f, 100.0f, 100.0f);
  q.hf_reference = ClampParam(p.hf_reference, 20.0f, 20000.0f, 5000.0f);
  if (rate_ > 0) Apply(true);
}

void I3dl2Reverb::Apply(bool glide) {
  const Params& p = params_;
  const int frames = glide ? RampFrames(rate_) : 0;

  FdnTank::Shape shape;
  shape.rt60 = p.decay_time;
  shape.hf_ratio = p.decay_hf_ratio;
  shape.hf_reference = p.hf_reference;
  // Density 100 gives scale 1, the longest lines; density 0 gives 0.35, the tank's own lower
  // limit.
  shape.length_scale = 0.35f + 0.65f * p.density / 100.0f;
  shape.diffusion = p.diffusion / 100.0f;
  tank_.SetShape(shape, frames);

  const bool silent = p.room <= -10000.0f;
  // The room level adds to each path's own level: room -1000 and reflections -2602 give -3602 mB,
  // about -36 dB.
  reflections_gain_.SetTarget(silent ? 0.0f : LevelGain(p.room + p.reflections), frames);
  reverb_gain_.SetTarget(silent ? 0.0f : LevelGain(p.room + p.reverb), frames);
  const float w = 2.0f * static_cast<float>(M_PI) * std::min(p.hf_reference, 0.45f * rate_) / rate_;
  // room_hf is the input filter's gain at hf_reference relative to DC. 0 mB gives a ratio of 1,
  // for which OnePolePoleForRatio returns pole 0, and the filter then passes the input unchanged.
  hf_pole_.SetTarget(OnePolePoleForRatio(MillibelsToGain(p.room_hf), w), frames);

  const int early = static_cast<int>(std::lround(p.reflections_delay * rate_));
  // At 48000 Hz the defaults 0.007 and 0.011 s give 336 and 864 frames. The pair is requested as
  // one value, so the reflections and the late input move in the same crossfade.
  const int late = static_cast<int>(std::lround((p.reflections_delay + p.reverb_delay) * rate_));
  const std::array<int, 2> delays = {early, late};
  delays_.Request(delays, frames);
}

void I3dl2Reverb::Reset() {
  if (rate_ == 0) return;
  tank_.Reset();
  std::fill(line_.begin(), line_.end(), 0.0f);
  hf_state_ = 0.0f;
  // Settles any delay crossfade and snaps the ramps, so the next block starts at the current
  // targets.
  delays_.Settle();
  reflections_gain_.Set(reflections_gain_.target());
  reverb_gain_.Set(reverb_gain_.target());
  hf_pole_.Set(hf_pole_.target());
}

void I3dl2Reverb::Reflect(int delay, float& left, float& right) const {
  // pos_ is unsigned, so subtracting past zero wraps modulo 2^32; since the line size is a power
  // of two, the mask still finds the right slot.
  const std::uint32_t at = pos_ - static_cast<std::uint32_t>(delay);
  left = right = 0.0f;
  for (int i = 0; i < kTaps; ++i) {
    left += left_gains_[i] * line_[(at - left_taps_[i]) & line_mask_];
    right += right_gains_[i] * line_[(at - right_taps_[i]) & line_mask_];
  }
}

void I3dl2Reverb::Process(float* io, int frames) {
  if (rate_ == 0 || channels_ < 1 || io == nullptr || frames <= 0) return;
  DenormalGuard guard;
  const int ch = channels_;
  for (int done = 0; done < frames;) {
    // Works in chunks of at most kChunk frames. The first pass fills the early and late scratch
    // arrays for the chunk, then the tank renders its tail for the whole chunk in one call.
    const int n = std::min(kChunk, frames - done);
    float* block = io + std::size_t(done) * ch;
    for (int i = 0; i < n; ++i) {
      const float* f = block + std::size_t(i) * ch;
      // Only the first two channels feed the reverb, averaged; further channels neither feed it
      // nor receive it.
      const float mono = ch == 1 ? f[0] : 0.5f * (f[0] + f[1]);
      // One-pole lowpass, (1 - pole) * mono + pole * previous, with unity gain at DC.
      hf_state_ = FlushDenormal(mono + hf_pole_.Next() * (hf_state_ - mono));
      // Written before the taps are read, so a zero reflections delay with the first left tap at 0
      // ms hears this very sample.
      line_[pos_ & line_mask_] = hf_state_;

      const std::array<int, 2>& to = delays_.to();
      float left, right;
      Reflect(to[0], left, right);
      // The tank's input is a single read, late frames back, of the filtered mono signal; it skips
      // the reflection pattern.
      float late = line_[(pos_ - static_cast<std::uint32_t>(to[1])) & line_mask_];
      if (delays_.fading()) {
        const std::array<int, 2>& from = delays_.from();
        float old_left, old_right;
        Reflect(from[0], old_left, old_right);
        const float old_late = line_[(pos_ - static_cast<std::uint32_t>(from[1])) & line_mask_];
        const float fade = delays_.fade();
        left = old_left + fade * (left - old_left);
        right = old_right + fade * (right - old_right);
        late = old_late + fade * (late - old_late);
      }
      // Stepped only after both the old and the new positions have been read for this frame.
      delays_.Step();
      early_left_[i] = left;
      early_right_[i] = right;
      late_in_[i] = late;
      ++pos_;
    }
    tank_.Process(late_in_.data(), left_.data(), right_.data(), n);
    for (int i = 0; i < n; ++i) {
      float* f = block + std::size_t(i) * ch;
      const float early = reflections_gain_.Next();
      const float late = reverb_gain_.Next();
      // The wet signal is added to the input, which stays at full level; mono takes the left
      // outputs only.
      f[0] += early * early_left_[i] + late * left_[i];
      if (ch > 1) f[1] += early * early_right_[i] + late * right_[i];
    }
    done += n;
  }
}

}  // namespace effects::dsp

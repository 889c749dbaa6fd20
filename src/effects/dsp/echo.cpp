/*
 * Delays each channel of an interleaved block through one circular buffer of size_ frames by
 * channels_ samples. Prepare sizes the buffer and ends in Reset. Before the first Process after
 * Prepare or Reset, SetParams clamps the values and jumps to them through Reset, which also clears
 * the buffer. Afterwards it only sets the ramps' targets and queues the delay in pending_. Process
 * reads a tap delay_ frames behind write_, blends towards fade_to_ while a crossfade runs, writes
 * input plus fed-back tap at write_, then advances write_.
 */
#include "echo.h"

#include <algorithm>
#include <cmath>

namespace effects::dsp {

namespace {
// A NaN gives the fallback, since std::clamp would hand it back unchanged; infinities clamp to the
// nearer bound.
float Clamped(float v, float lo, float hi, float fallback) {
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
}  // namespace

void Echo::Prepare(int rate, int channels) {
  // Outside the formats the player produces the echo stays unprepared and passes sound through.
  const bool valid = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8;
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
  // One frame more than the longest delay: at 48000 Hz, 6 s gives 288000 + 1 = 288001 frames.
  size_ = valid ? static_cast<int>(std::lround(double(kMaxDelaySeconds) * rate)) + 1 : 0;
  line_.assign(static_cast<std::size_t>(size_) * channels_, 0.0f);
  Reset();
}

int Echo::DelayFrames(float seconds) const {
  // Only reached with size_ > 0. At least 1, so the read never lands on the frame about to be
  // written; 0.3 s at 48000 Hz gives 14400.
  return std::clamp(static_cast<int>(std::lround(double(seconds) * rate_)), 1, size_ - 1);
}

void Echo::SetParams(const Params& p) {
  params_.dry = Clamped(p.dry, 0.0f, 2.0f, 1.0f);
  params_.wet = Clamped(p.wet, 0.0f, 2.0f, 0.0f);
  params_.feedback = Clamped(p.feedback, 0.0f, 0.99f, 0.0f);
  params_.delay = Clamped(p.delay, 0.001f, kMaxDelaySeconds, 0.3f);
  params_.stereo = p.stereo;
  if (!primed_ || size_ == 0) {
    Reset();
    return;
  }
  const int frames = RampFrames(rate_);
  dry_.SetTarget(params_.dry, frames);
  wet_.SetTarget(params_.wet, frames);
  feedback_.SetTarget(params_.feedback, frames);
  cross_.SetTarget(params_.stereo ? 1.0f : 0.0f, frames);
  pending_ = DelayFrames(params_.delay);
  // A change during a crossfade only updates pending_; the fade's last frame in Process then
  // starts a fade to it.
  if (fade_left_ == 0 && pending_ != delay_) StartFade(pending_);
}

void Echo::StartFade(int to) {
  fade_to_ = to;
  fade_len_ = std::max(1, RampFrames(rate_));
  fade_left_ = fade_len_;
}

void Echo::Reset() {
  std::fill(line_.begin(), line_.end(), 0.0f);
  write_ = 0;
  dry_.Set(params_.dry);
  wet_.Set(params_.wet);
  feedback_.Set(params_.feedback);
  cross_.Set(params_.stereo ? 1.0f : 0.0f);
  if (size_ > 0) delay_ = fade_to_ = pending_ = DelayFrames(params_.delay);
  fade_left_ = 0;
  primed_ = false;
}

void Echo::Process(float* interleaved, int frames) {
  if (size_ == 0 || frames <= 0) return;
  DenormalGuard guard;
  primed_ = true;
  const int ch = channels_;
  // Ping-pong needs a partner: channels 0 and 1 cross, the rest keep their own feedback.
  const bool can_cross = ch >= 2;
  float tap[8];
  for (int n = 0; n < frames; ++n) {
    float* x = interleaved + static_cast<std::size_t>(n) * ch;
    const float dry = dry_.Next(), wet = wet_.Next(), fb = feedback_.Next();
    const float cross = cross_.Next();
    int r = write_ - delay_;
    if (r < 0) r += size_;
    const float* old_tap = &line_[static_cast<std::size_t>(r) * ch];
    if (fade_left_ > 0) {
      int r2 = write_ - fade_to_;
      if (r2 < 0) r2 += size_;
      const float* new_tap = &line_[static_cast<std::size_t>(r2) * ch];
      // a runs from 1/(len+1) up to len/(len+1): with len 960 it starts near 0.001, and after the
      // last frame delay_ becomes fade_to_, so neither endpoint is heard twice.
      const float a = 1.0f - static_cast<float>(fade_left_) / static_cast<float>(fade_len_ + 1);
      for (int c = 0; c < ch; ++c) tap[c] = old_tap[c] + a * (new_tap[c] - old_tap[c]);
      if (--fade_left_ == 0) {
        delay_ = fade_to_;
        if (pending_ != delay_) StartFade(pending_);
      }
    } else {
      for (int c = 0; c < ch; ++c) tap[c] = old_tap[c];
    }
    float* w = &line_[static_cast<std::size_t>(write_) * ch];
    for (int c = 0; c < ch; ++c) {
      float back = tap[c];
      if (can_cross && c < 2) back += cross * (tap[1 - c] - tap[c]);
      // The line takes the input before x[c] is overwritten with the output below.
      w[c] = FlushDenormal(x[c] + fb * back);
      x[c] = dry * x[c] + wet * tap[c];
    }
    if (++write_ == size_) write_ = 0;
  }
}

}  // namespace effects::dsp

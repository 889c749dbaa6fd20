// A crossfade between two settings read from delay lines (line lengths, read positions): the
// sound read the old way fades into the sound read the new way, so a changed delay never clicks
// or zips. While a crossfade runs, a newer setting waits and starts when it ends: every change is
// one whole crossfade from a steady reading.
#pragma once

#include <algorithm>

namespace effects::dsp {

template <typename Setting>
class QueuedCrossfade {
 public:
  // At `setting` at once, with nothing running or waiting (Prepare).
  void Jump(const Setting& setting) {
    from_ = to_ = next_ = setting;
    waiting_ = false;
    fade_ = 1.0f;
    left_ = 0;
  }
  // Asks for `setting`, crossfading over `frames`; 0 or less jumps.
  void Request(const Setting& setting, int frames) {
    frames_ = frames;
    if (frames <= 0) {
      Jump(setting);
    } else if (left_ > 0) {
      next_ = setting;
      waiting_ = setting != to_;
    } else if (setting != to_) {
      from_ = to_;
      to_ = setting;
      Start();
    }
  }
  // At the newest setting asked for at once (a reset of the sound's state).
  void Settle() {
    if (waiting_) to_ = next_;
    Jump(to_);
  }
  // One frame on.
  void Step() {
    if (left_ == 0) return;
    fade_ += step_;
    if (--left_ == 0) {
      fade_ = 1.0f;
      from_ = to_;
      if (waiting_) {
        to_ = next_;
        waiting_ = false;
        Start();
      }
    }
  }

  bool fading() const { return left_ > 0; }
  const Setting& from() const { return from_; }
  const Setting& to() const { return to_; }
  // The weight of what `to` reads, 0..1, while fading.
  float fade() const { return fade_; }

 private:
  void Start() {
    fade_ = 0.0f;
    left_ = std::max(frames_, 1);
    step_ = 1.0f / static_cast<float>(left_);
  }

  Setting from_{}, to_{}, next_{};
  bool waiting_ = false;
  float fade_ = 1.0f, step_ = 0.0f;
  int left_ = 0;
  int frames_ = 0;
};

}  // namespace effects::dsp

// Small pieces every effect of sl_dsp uses: level conversions, parameter ramps that keep a
// change free of clicks, and the guard against denormal numbers in feedback paths.
#pragma once

#include <cmath>

namespace effects::dsp {

inline float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float GainToDb(float gain) { return 20.0f * std::log10(gain); }
// Millibels (hundredths of a decibel), as reverb records give levels.
inline float MillibelsToGain(float mb) { return DbToGain(mb / 100.0f); }

// A value that glides linearly to a new target over a given number of frames, so a parameter
// changed while sound plays never steps. Next() once per frame.
class Ramp {
 public:
  explicit Ramp(float value = 0.0f) : value_(value), target_(value) {}
  // Jumps: for the first block after Prepare or Reset.
  void Set(float value) {
    value_ = target_ = value;
    left_ = 0;
  }
  void SetTarget(float target, int frames) {
    target_ = target;
    if (frames <= 0 || target == value_) {
      Set(target);
      return;
    }
    step_ = (target_ - value_) / static_cast<float>(frames);
    left_ = frames;
  }
  float Next() {
    if (left_ > 0 && --left_ == 0) {
      value_ = target_;
    } else if (left_ > 0) {
      value_ += step_;
    }
    return value_;
  }
  float value() const { return value_; }
  float target() const { return target_; }
  bool moving() const { return left_ > 0; }

 private:
  float value_;
  float target_;
  float step_ = 0.0f;
  int left_ = 0;
};

// Frames a parameter change takes to glide: 20 ms, short enough to feel immediate.
inline int RampFrames(int rate) { return rate / 50; }

// Values this small are set to zero in feedback paths: a decaying tail that reaches denormal
// numbers would make each sample cost a hundred times more on the mixing thread.
inline float FlushDenormal(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }

// While alive, the processor treats denormal numbers as zero (flush-to-zero and
// denormals-are-zero on x86); restores the caller's mode after. Put one at the top of Process.
class DenormalGuard {
 public:
  DenormalGuard();
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace effects::dsp

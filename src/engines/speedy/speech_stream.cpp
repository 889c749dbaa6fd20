// The speech speed-up stream: Sonic fed directly (plain mode) or hop by hop with a local speed
// (nonlinear mode).
#include "speech_stream.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "speech_tension.h"

namespace speedy {

namespace {

// Tuning of the nonlinear mode.
constexpr int kHistoryHops = 80;  // the local speeds average to the requested one over these
                                  // 800 ms before the hop and the look-ahead after it
constexpr float kMinLocal = 0.6f;  // a hop's speed stays within these multiples of the
constexpr float kMaxLocal = 2.0f;  // requested speed: slower keeps onsets clear, faster blurs
constexpr double kDebtHops = 25;   // an excess or lack of output is paid back over 250 ms
// A hop's duration weight against its measure: pauses shortest, steady voiced sound next,
// onsets and transitions longest (at strength 1).
constexpr float kPauseWeight = 0.4f;
constexpr float kVoicedWeight = 0.2f;  // added at full loudness
constexpr float kChangeWeight = 1.0f;  // added at full change
// Smoothing of the weights over five hops, so the speed glides instead of warbling.
constexpr float kSmooth[5] = {1 / 9.0f, 2 / 9.0f, 3 / 9.0f, 2 / 9.0f, 1 / 9.0f};

constexpr int kScratchFrames = 1024;

// Sonic turns floats into 16-bit integers without clipping: 1.5 would come out as -0.5. Loud
// decoded audio overshoots 1 now and then, so samples are clipped on the way in (and a sample
// that is not a number becomes silence).
void ClipInPlace(float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    samples[i] = v == v ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  }
}

float ClampFactor(float value) {
  return std::clamp(value, SpeechStream::kMinFactor, SpeechStream::kMaxFactor);
}

}  // namespace

std::unique_ptr<SpeechStream> SpeechStream::Create(int sample_rate, int channels) {
  if (sample_rate < 4000 || sample_rate > 384000 || channels < 1 || channels > 16) return nullptr;
  sonicStream sonic = sonicCreateStream(sample_rate, channels);
  if (!sonic) return nullptr;
  try {
    return std::unique_ptr<SpeechStream>(new SpeechStream(sample_rate, channels, sonic));
  } catch (const std::bad_alloc&) {
    sonicDestroyStream(sonic);
    return nullptr;
  }
}

SpeechStream::SpeechStream(int sample_rate, int channels, sonicStreamStruct* sonic)
    : sample_rate_(sample_rate),
      channels_(channels),
      hop_(std::max(1, sample_rate / 100)),
      sonic_lag_(2 * sample_rate / SONIC_MIN_PITCH),
      sonic_(sonic),
      resampler_(channels),
      scratch_(static_cast<size_t>(kScratchFrames) * channels) {}

SpeechStream::~SpeechStream() { sonicDestroyStream(sonic_); }

void SpeechStream::SetSpeed(float speed) {
  if (std::isnan(speed)) return;
  speed_ = ClampFactor(speed);
  if (nonlinear_factor_ <= 0) SetSonicSpeed(speed_);
}

void SpeechStream::SetSonicSpeed(float speed) { sonicSetSpeed(sonic_, speed / pitch_); }

void SpeechStream::SetPitch(float pitch) {
  if (std::isnan(pitch)) return;
  pitch_ = ClampFactor(pitch);
  if (pitch_ != 1.0f) {
    resampling_ = true;
    resampler_.SetRatio(pitch_);
  } else if (resampling_) {
    resampler_.SetRatio(1.0);
  }
  if (nonlinear_factor_ <= 0) SetSonicSpeed(speed_);
}

void SpeechStream::EnableNonlinear(float factor) {
  if (std::isnan(factor)) return;
  const float was = nonlinear_factor_;
  nonlinear_factor_ = factor <= 0 ? 0.0f : std::min(factor, kMaxNonlinearFactor);
  if (was > 0 && nonlinear_factor_ == 0) {
    StretchHeldInput();
    SetSonicSpeed(speed_);
  } else if (was == 0 && nonlinear_factor_ > 0) {
    if (!tension_) tension_ = std::make_unique<SpeechTension>(sample_rate_, hop_);
    ResetNonlinear();
  }
}

void SpeechStream::KeepHopRecords(bool keep) {
  keep_hop_records_ = keep;
  hop_records_.clear();
}

bool SpeechStream::Write(const float* samples, int frames) {
  if (!samples || frames <= 0) return true;
  const size_t count = static_cast<size_t>(frames) * channels_;
  try {
    if (nonlinear_factor_ <= 0) {
      clipped_.assign(samples, samples + count);
      ClipInPlace(clipped_.data(), count);
      return Feed(clipped_.data(), frames);
    }
    held_.insert(held_.end(), samples, samples + count);
    ClipInPlace(held_.data() + held_.size() - count, count);
    measures_.clear();
    tension_->Push(samples, frames, channels_, measures_);
    AddWeights();
  } catch (const std::bad_alloc&) {
    // What is held for the look-ahead no longer matches the analysis: start afresh.
    if (nonlinear_factor_ > 0) ResetNonlinear();
    return false;
  }
  frames_written_ += frames;
  StretchHops(false);
  return true;
}

void SpeechStream::AddWeights() {
  for (const HopMeasure& m : measures_) {
    const float natural = kPauseWeight + kVoicedWeight * m.loudness + kChangeWeight * m.change;
    hop_weight_.push_back(std::max(0.05f, 1.0f + nonlinear_factor_ * (natural - 1.0f)));
  }
}

bool SpeechStream::Feed(const float* samples, int frames) {
  // Sonic only reads the samples it is given (already clipped).
  return sonicWriteFloatToStream(sonic_, const_cast<float*>(samples), frames) != 0;
}

int SpeechStream::Read(float* out, int max_frames) {
  if (!out || max_frames <= 0) return 0;
  if (!resampling_) {
    const int got = sonicReadFloatFromStream(sonic_, out, max_frames);
    sonic_out_ += got;
    return got;
  }
  int made = 0;
  while (true) {
    made += resampler_.Pull(out + static_cast<size_t>(made) * channels_, max_frames - made);
    if (made == max_frames) break;
    const int got = sonicReadFloatFromStream(sonic_, scratch_.data(), kScratchFrames);
    if (got <= 0) break;
    sonic_out_ += got;
    resampler_.Push(scratch_.data(), got);
  }
  if (pitch_ == 1.0f && resampler_.Idle()) {
    resampling_ = false;
    resampler_.Reset();
  }
  return made;
}

void SpeechStream::Flush() {
  if (nonlinear_factor_ > 0) {
    measures_.clear();
    tension_->Finish(measures_);
    AddWeights();
    StretchHops(true);
  }
  sonicFlushStream(sonic_);
  if (resampling_) {
    for (int got; (got = sonicReadFloatFromStream(sonic_, scratch_.data(), kScratchFrames)) > 0;) {
      sonic_out_ += got;
      resampler_.Push(scratch_.data(), got);
    }
    resampler_.Finish();
  }
  if (nonlinear_factor_ > 0) ResetNonlinear();
}

float SpeechStream::LocalSpeed(int64_t hop) {
  const int64_t measured = weight_first_ + static_cast<int64_t>(hop_weight_.size());
  auto weight = [&](int64_t h) {
    h = std::clamp<int64_t>(h, weight_first_, measured - 1);
    return hop_weight_[static_cast<size_t>(h - weight_first_)];
  };
  float smoothed = 0;
  for (int k = -2; k <= 2; ++k) smoothed += kSmooth[k + 2] * weight(hop + k);
  const int64_t from = std::max(weight_first_, hop - kHistoryHops);
  const int64_t to = std::min(measured, hop + kLookAheadHops + 1);
  double sum = 0;
  for (int64_t h = from; h < to; ++h) sum += hop_weight_[static_cast<size_t>(h - weight_first_)];
  const double mean = sum / static_cast<double>(to - from);
  // Duration factor (output per input) of this hop.
  double duration = smoothed / mean / speed_;
  const double produced =
      static_cast<double>(sonic_out_ + sonicSamplesAvailable(sonic_) - sonic_out_base_);
  const double due = std::max(0.0, target_out_ - sonic_lag_ * pitch_ / speed_);
  // Output ahead of or behind the requested speed scales every hop's duration alike, so the
  // contrast between the hops survives the correction.
  const double excess = (produced - due) / pitch_ * speed_ / (kDebtHops * hop_);
  duration *= std::clamp(1.0 - excess, 0.5, 1.5);
  const float lowest = speed_ * kMinLocal, highest = speed_ * kMaxLocal;
  if (duration <= 1.0 / highest) return highest;
  return std::clamp(static_cast<float>(1.0 / duration), lowest, highest);
}

void SpeechStream::StretchHops(bool flushing) {
  const int64_t measured = weight_first_ + static_cast<int64_t>(hop_weight_.size());
  // Sonic stretches a sample only once it holds two of its longest pitch periods beyond it, so
  // the speed set with a hop applies to input about that far back.
  const int lag = static_cast<int>(std::lround(static_cast<double>(sonic_lag_) / hop_));
  while (next_hop_ * hop_ < frames_written_) {
    if (!flushing && next_hop_ + kLookAheadHops >= measured) break;
    if (next_hop_ >= measured) break;
    const float local = LocalSpeed(next_hop_);
    speed_history_.push_back(local);
    if (static_cast<int>(speed_history_.size()) > lag + 1) {
      speed_history_.erase(speed_history_.begin());
    }
    SetSonicSpeed(speed_history_.front());
    const int64_t first = next_hop_ * hop_;
    const int frames = static_cast<int>(std::min<int64_t>(hop_, frames_written_ - first));
    Feed(held_.data() + static_cast<size_t>(first - held_first_) * channels_, frames);
    target_out_ += frames * pitch_ / speed_;
    if (keep_hop_records_) {
      hop_records_.push_back({local, sonic_out_ + sonicSamplesAvailable(sonic_)});
    }
    ++next_hop_;
  }
  // Drop the input given to Sonic and the weights older than the history.
  const int64_t fed = std::min(next_hop_ * hop_, frames_written_);
  if (fed > held_first_) {
    held_.erase(held_.begin(), held_.begin() + static_cast<size_t>(fed - held_first_) * channels_);
    held_first_ = fed;
  }
  const int64_t keep_from = next_hop_ - kHistoryHops;
  if (keep_from > weight_first_) {
    const size_t drop = static_cast<size_t>(std::min<int64_t>(
        keep_from - weight_first_, static_cast<int64_t>(hop_weight_.size())));
    hop_weight_.erase(hop_weight_.begin(), hop_weight_.begin() + drop);
    weight_first_ += static_cast<int64_t>(drop);
  }
}

void SpeechStream::StretchHeldInput() {
  if (!held_.empty()) {
    SetSonicSpeed(speed_);
    Feed(held_.data(), static_cast<int>(held_.size() / channels_));
  }
  ResetNonlinear();
}

void SpeechStream::ResetNonlinear() {
  if (tension_) tension_->Reset();
  held_.clear();
  held_first_ = 0;
  frames_written_ = 0;
  next_hop_ = 0;
  hop_weight_.clear();
  weight_first_ = 0;
  target_out_ = 0;
  sonic_out_base_ = sonic_out_ + sonicSamplesAvailable(sonic_);
  speed_history_.clear();
}

}  // namespace speedy

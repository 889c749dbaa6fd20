// The spectral stretch processor: the decoding channel, 1024 frames at a time, through the phase
// vocoder of engines/stretch, which makes exactly the output the tempo asks for, into the queue
// the output stream is served from.
#include <algorithm>
#include <cmath>

#include "effect_settings.h"
#include "tempo.h"

namespace effects {

namespace {
constexpr int kReadFrames = 1024;  // read from the source per production step
}  // namespace

SignalsmithProcessor::SignalsmithProcessor() : PullProcessor(EndStyle::AfterZeroBuffer) {}

SignalsmithProcessor::~SignalsmithProcessor() { Release(); }

int SignalsmithProcessor::OutputFrames(int input, float tempo, float rate) {
  const double speed = std::clamp((tempo + 100.0) / 100.0 * rate, 0.1, 10.0);
  return std::max(1, static_cast<int>(std::lround(input / speed)));
}

void SignalsmithProcessor::ApplyTransposition() { engine_.setTransposeSemitones(pitch_, tonality_limit_); }

audio::HSTREAM SignalsmithProcessor::Create(audio::HSTREAM source, float source_rate) {
  {
    std::lock_guard lock(mutex_);
    source_ = source;
    source_rate_ = source_rate;
    ended_ = false;
    queue_.clear();
    channels_ = SourceChannels();
    if (channels_ <= 0) {
      source_ = 0;
      return 0;
    }
    const EffectSettings& s = Settings();
    const int r = static_cast<int>(source_rate);
    const bool cheaper = s.SignalsmithPreset == 1;
    engine_.configure(channels_, static_cast<int>(r * (cheaper ? 0.1 : 0.12)),
                      static_cast<int>(r * (cheaper ? 0.04 : 0.03)), cheaper);
    tonality_limit_ = s.TonalityLimit >= 1 ? s.TonalityLimit / source_rate : 0.0f;
    ApplyTransposition();
    engine_.reset();
    // Room for the largest step: a read's output at the slowest speed, 0.1.
    const std::size_t room = static_cast<std::size_t>(kReadFrames) * 10 + 1;
    in_.assign(channels_, std::vector<float>(room));
    out_.assign(channels_, std::vector<float>(room));
    in_ptrs_.resize(channels_);
    out_ptrs_.resize(channels_);
    for (int c = 0; c < channels_; ++c) {
      in_ptrs_[c] = in_[c].data();
      out_ptrs_[c] = out_[c].data();
    }
    interleaved_.assign(room * channels_, 0.0f);
    // Primed with the source's first frames, so the output starts with the sound's beginning
    // rather than the engine's latency.
    int prime = engine_.inputLatency() + engine_.outputLatency();
    while (prime > 0) {
      const int got = ReadSource(interleaved_.data(), std::min(prime, kReadFrames));
      if (got <= 0) break;
      for (int c = 0; c < channels_; ++c) {
        for (int i = 0; i < got; ++i) in_[c][i] = interleaved_[static_cast<std::size_t>(i) * channels_ + c];
      }
      engine_.process(in_ptrs_.data(), got, out_ptrs_.data(), got);
      prime -= got;
    }
  }
  const audio::HSTREAM output = CreateOutput();
  std::lock_guard lock(mutex_);
  if (!output) {
    source_ = 0;
    return 0;
  }
  output_ = output;
  return output_;
}

PullProcessor::Made SignalsmithProcessor::Produce() {
  if (ended_ || channels_ == 0 || !source_) return Made::Ended;
  const int n = ReadSource(interleaved_.data(), kReadFrames);
  if (n == 0) return Made::Stalled;
  if (n < 0) {
    ended_ = true;
    return Made::Ended;
  }
  for (int c = 0; c < channels_; ++c) {
    for (int i = 0; i < n; ++i) in_[c][i] = interleaved_[static_cast<std::size_t>(i) * channels_ + c];
  }
  const int m = OutputFrames(n, tempo_, rate_);
  engine_.process(in_ptrs_.data(), n, out_ptrs_.data(), m);
  for (int i = 0; i < m; ++i) {
    for (int c = 0; c < channels_; ++c) interleaved_[static_cast<std::size_t>(i) * channels_ + c] = out_[c][i];
  }
  queue_.push(interleaved_.data(), static_cast<std::size_t>(m) * channels_);
  return Made::Sound;
}

void SignalsmithProcessor::ReleaseEngine() {
  in_.clear();
  out_.clear();
  in_ptrs_.clear();
  out_ptrs_.clear();
  interleaved_.clear();
}

// Tempo and rate are read by the next production step; a pitch goes to the engine at once
// (once it is configured).
void SignalsmithProcessor::ApplyFactors(Factor changed) {
  if (changed == Factor::Pitch && output_) ApplyTransposition();
}

bool SignalsmithProcessor::IsActive() const {
  std::lock_guard lock(mutex_);
  return output_ != 0;
}

void SignalsmithProcessor::SetPositionSeconds(double seconds) {
  {
    std::lock_guard lock(mutex_);
    if (!source_ || !output_) return;
    SeekSource(seconds, false);
    engine_.reset();
    ApplyTransposition();
    queue_.clear();
    ended_ = false;
  }
  DropBufferedOutput();
}

}  // namespace effects

// The speech speed-up processor: the decoding channel, 2048 frames at a time, through the speech
// stream of engines/speedy, into the queue the output stream is served from.
#include <algorithm>
#include <cmath>

#include "effect_settings.h"
#include "tempo.h"

namespace effects {

namespace {
constexpr int kReadFrames = 2048;   // read from the source per production step
constexpr int kDrainFrames = 4096;  // taken from the engine per read
}  // namespace

SpeedyProcessor::SpeedyProcessor() : PullProcessor(EndStyle::WithLastBuffer) {}

SpeedyProcessor::~SpeedyProcessor() { Release(); }

float SpeedyProcessor::EngineSpeed(float tempo, float rate) {
  return std::clamp((tempo + 100.0f) / 100.0f * rate, 0.1f, 6.0f);
}

void SpeedyProcessor::ApplySpeedAndPitch() {
  if (!engine_) return;
  engine_->SetSpeed(EngineSpeed(tempo_, rate_));
  engine_->SetPitch(std::exp2(pitch_ / 12.0f));
}

bool SpeedyProcessor::MakeEngine() {
  engine_ = speedy::SpeechStream::Create(static_cast<int>(source_rate_), channels_);
  if (!engine_) return false;
  if (nonlinear_) engine_->EnableNonlinear(1.0f);
  ApplySpeedAndPitch();
  return true;
}

audio::HSTREAM SpeedyProcessor::Create(audio::HSTREAM source, float source_rate) {
  {
    std::lock_guard lock(mutex_);
    source_rate_ = source_rate;
    source_ = source;
    ended_ = false;
    queue_.clear();
    nonlinear_ = Settings().NonlinearSpeedup;
    channels_ = SourceChannels();
    if (channels_ <= 0 || !MakeEngine()) {
      engine_.reset();
      source_ = 0;
      return 0;
    }
    block_.assign(static_cast<std::size_t>(std::max(kReadFrames, kDrainFrames)) * channels_, 0.0f);
  }
  const audio::HSTREAM output = CreateOutput();
  std::lock_guard lock(mutex_);
  if (!output) {
    engine_.reset();
    source_ = 0;
    return 0;
  }
  output_ = output;
  return output_;
}

void SpeedyProcessor::Drain() {
  for (int n; (n = engine_->Read(block_.data(), kDrainFrames)) > 0;) {
    queue_.push(block_.data(), static_cast<std::size_t>(n) * channels_);
  }
}

PullProcessor::Made SpeedyProcessor::Produce() {
  if (ended_ || !engine_) return Made::Ended;
  const int got = ReadSource(block_.data(), kReadFrames);
  if (got == 0) return Made::Stalled;
  if (got < 0) {
    ended_ = true;
    engine_->Flush();
    Drain();
    return Made::Ended;
  }
  engine_->Write(block_.data(), got);
  Drain();
  return Made::Sound;
}

void SpeedyProcessor::ReleaseEngine() {
  engine_.reset();
  block_.clear();
}

// Speed and pitch both follow every change (the speed takes tempo and rate).
void SpeedyProcessor::ApplyFactors(Factor) { ApplySpeedAndPitch(); }

bool SpeedyProcessor::IsActive() const {
  std::lock_guard lock(mutex_);
  return engine_ != nullptr;
}

void SpeedyProcessor::SetPositionSeconds(double seconds) {
  {
    std::lock_guard lock(mutex_);
    if (!source_ || !engine_) return;
    SeekSource(seconds, true);
    // A new engine: nothing stretched from before the seek comes out after it.
    if (!MakeEngine()) return;
    queue_.clear();
    ended_ = false;
  }
  DropBufferedOutput();
}

}  // namespace effects

// Skipping silence: the detector, the cuts and their crossfades, the map between the programme's
// frames and the file's, and StreamSetSilenceSkip / StreamGetSilenceSkipped.
#include "silence_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "config.h"
#include "core.h"

namespace audio {
namespace detail {

namespace {

constexpr int kBlockMs = 10;
// A block is silent below the programme's level less this...
constexpr double kMarginDb = 30.0;
// ...and below this ceiling (dBFS), so a loud programme's quiet passages are never cut.
constexpr double kCeilingDb = -40.0;
// Before the programme's level is known, silence is what lies below this; quieter blocks never
// count towards the level.
constexpr double kFloorDb = -70.0;
// The level is the running average (in dB) of up to this many sounding blocks (3 s).
constexpr std::int64_t kAverageBlocks = 300;
// Blocks after the last sound that still count as sound: the quiet tails of words.
constexpr int kHangoverBlocks = 4;
// The crossfade that joins the two halves kept of a pause.
constexpr int kFadeMs = 5;
// A read that may not wait decodes at most this much of a long pause before it gives back what
// it has (the next read goes on), so the mixing thread is never held long.
constexpr int kMaxAheadSeconds = 20;
constexpr int kChunkFrames = 4096;

}  // namespace

SilenceSource::SilenceSource(std::shared_ptr<Source> inner)
    : inner_(std::move(inner)),
      format_(inner_->format()),
      ch_(std::max(format_.channels, 1)),
      block_(std::max(format_.rate * kBlockMs / 1000, 1)) {
  const std::int64_t at = std::max<std::int64_t>(inner_->PositionFrames(), 0);
  out_pos_ = queued_prog_ = file_pos_ = at;
  anchors_.push_back({at, at});
  since_sound_ = kHangoverBlocks;
}

// ---- The map between the programme's frames and the file's ------------------------------------

double SilenceSource::FileFrameOf(double frame) const {
  std::lock_guard lock(map_mutex_);
  std::size_t i = 0;
  while (i + 1 < anchors_.size() && static_cast<double>(anchors_[i + 1].first) <= frame) ++i;
  return static_cast<double>(anchors_[i].second) + (frame - static_cast<double>(anchors_[i].first));
}

double SilenceSource::FrameOfFile(double file_frame) const {
  std::lock_guard lock(map_mutex_);
  std::size_t i = 0;
  while (i + 1 < anchors_.size() && static_cast<double>(anchors_[i + 1].second) <= file_frame) ++i;
  double frame = static_cast<double>(anchors_[i].first) +
                 (file_frame - static_cast<double>(anchors_[i].second));
  // A file frame inside a cut is heard where the cut joins the pause's two halves.
  if (i + 1 < anchors_.size()) frame = std::min(frame, static_cast<double>(anchors_[i + 1].first));
  return frame;
}

std::int64_t SilenceSource::LengthFrames() const {
  const std::int64_t whole = inner_->LengthFrames();
  if (whole < 0) return -1;
  return std::llround(FrameOfFile(static_cast<double>(whole)));
}

// ---- The detector
// ---------------------------------------------------------------------------------

bool SilenceSource::Classify(const float* x, int n) {
  double sum = 0;
  const int samples = n * ch_;
  for (int i = 0; i < samples; ++i) sum += static_cast<double>(x[i]) * x[i];
  const double db = 10.0 * std::log10(sum / std::max(samples, 1) + 1e-14);
  const double limit = level_blocks_ > 0 ? std::min(level_db_ - kMarginDb, kCeilingDb) : kFloorDb;
  if (db >= limit) {
    since_sound_ = 0;
    if (db > kFloorDb) {
      level_blocks_ = std::min(level_blocks_ + 1, kAverageBlocks);
      level_db_ += (db - level_db_) / static_cast<double>(level_blocks_);
    }
    return false;
  }
  if (since_sound_ < kHangoverBlocks) {
    ++since_sound_;
    return false;
  }
  return true;
}

// ---- Pauses and cuts
// -------------------------------------------------------------------------------

void SilenceSource::Emit(const float* x, int n) {
  queue_.insert(queue_.end(), x, x + static_cast<std::size_t>(n) * ch_);
  queued_prog_ += n;
}

void SilenceSource::ProcessBlock(const float* x, int n) {
  const int threshold_ms = threshold_ms_.load(std::memory_order_relaxed);
  const bool pause = Classify(x, n);
  if (threshold_ms <= 0 || !pause) {
    EndRun();
    Emit(x, n);
  } else {
    if (run_ == 0) {
      run_threshold_ =
          static_cast<int>(static_cast<std::int64_t>(format_.rate) * threshold_ms / 1000);
    }
    AddToRun(x, n);
  }
  file_pos_ += n;
}

void SilenceSource::AddToRun(const float* x, int n) {
  const int half = run_threshold_ / 2;
  const int fade = std::min(format_.rate * kFadeMs / 1000, half);
  // The pause's first half (less the fade) is heard whatever comes; the rest is held back.
  const std::int64_t free_left = std::max<std::int64_t>(half - fade - run_, 0);
  const int emit = static_cast<int>(std::min<std::int64_t>(free_left, n));
  if (emit > 0) Emit(x, emit);
  if (emit < n) {
    if (held_.size() == held_head_) {
      held_.clear();
      held_head_ = 0;
      held_file_ = file_pos_ + emit;
    }
    held_.insert(held_.end(), x + static_cast<std::size_t>(emit) * ch_,
                 x + static_cast<std::size_t>(n) * ch_);
  }
  run_ += n;
  if (!cutting_ && run_ > run_threshold_) {
    // Longer than the threshold: it will be cut. The frames the cut fades from are put aside.
    cutting_ = true;
    fade_head_.assign(held_.begin() + static_cast<std::ptrdiff_t>(held_head_),
                      held_.begin() + static_cast<std::ptrdiff_t>(
                                          held_head_ + static_cast<std::size_t>(fade) * ch_));
    fade_head_file_ = held_file_;
    held_head_ += static_cast<std::size_t>(fade) * ch_;
    held_file_ += fade;
  }
  if (cutting_) {
    // Only the pause's last half is kept from here on.
    const std::int64_t held = static_cast<std::int64_t>((held_.size() - held_head_) / ch_);
    if (held > half + kChunkFrames) {
      const std::int64_t drop = held - half;
      held_head_ += static_cast<std::size_t>(drop) * ch_;
      held_file_ += drop;
      held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_head_));
      held_head_ = 0;
    }
  }
}

void SilenceSource::EndRun() {
  if (run_ == 0) return;
  const float* held = held_.data() + held_head_;
  std::int64_t held_frames = static_cast<std::int64_t>((held_.size() - held_head_) / ch_);
  if (!cutting_) {
    if (held_frames > 0) Emit(held, static_cast<int>(held_frames));
  } else {
    const int half = run_threshold_ / 2;
    const int fade = static_cast<int>(fade_head_.size() / static_cast<std::size_t>(ch_));
    if (held_frames > half) {
      const std::int64_t drop = held_frames - half;
      held += drop * ch_;
      held_file_ += drop;
      held_frames = half;
    }
    {
      std::lock_guard lock(map_mutex_);
      anchors_.push_back({queued_prog_, held_file_});
    }
    skipped_.fetch_add(held_file_ - fade_head_file_, std::memory_order_relaxed);
    // The last frames kept before the cut fade into the first kept after it.
    const int n = static_cast<int>(std::min<std::int64_t>(fade, held_frames));
    std::vector<float>& xf = fade_head_;
    for (int f = 0; f < n; ++f) {
      const float w = (static_cast<float>(f) + 0.5f) / static_cast<float>(n);
      for (int c = 0; c < ch_; ++c) {
        const std::size_t i = static_cast<std::size_t>(f) * ch_ + c;
        xf[i] = xf[i] * (1.0f - w) + held[i] * w;
      }
    }
    Emit(xf.data(), n);
    if (held_frames > n)
      Emit(held + static_cast<std::size_t>(n) * ch_, static_cast<int>(held_frames - n));
  }
  ResetRun();
}

void SilenceSource::ResetRun() {
  run_ = 0;
  held_.clear();
  held_head_ = 0;
  cutting_ = false;
  fade_head_.clear();
}

// ---- Reading and seeking
// ---------------------------------------------------------------------------

ReadResult SilenceSource::Read(float* out, int frames, bool wait) {
  auto queued = [this] { return static_cast<int>((queue_.size() - queue_head_) / ch_); };
  std::int64_t budget = wait ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(format_.rate) * kMaxAheadSeconds;
  while (queued() < frames && !inner_ended_ && budget > 0) {
    chunk_.resize(static_cast<std::size_t>(kChunkFrames) * ch_);
    const ReadResult r = inner_->Read(chunk_.data(), kChunkFrames, wait);
    budget -= std::max(r.frames, 1);
    const float* x = chunk_.data();
    int left = r.frames;
    while (left > 0) {
      const int have = static_cast<int>(partial_.size() / static_cast<std::size_t>(ch_));
      if (have == 0 && left >= block_) {
        ProcessBlock(x, block_);
        x += static_cast<std::size_t>(block_) * ch_;
        left -= block_;
        continue;
      }
      const int take = std::min(block_ - have, left);
      partial_.insert(partial_.end(), x, x + static_cast<std::size_t>(take) * ch_);
      x += static_cast<std::size_t>(take) * ch_;
      left -= take;
      if (have + take == block_) {
        ProcessBlock(partial_.data(), block_);
        partial_.clear();
      }
    }
    if (r.ended) {
      if (!partial_.empty()) {
        ProcessBlock(partial_.data(),
                     static_cast<int>(partial_.size() / static_cast<std::size_t>(ch_)));
        partial_.clear();
      }
      EndRun();
      inner_ended_ = true;
      break;
    }
    if (r.frames == 0) break;  // nothing yet (a network stream waiting for bytes)
  }
  const int n = std::min(queued(), std::max(frames, 0));
  if (n > 0) {
    std::memcpy(out, queue_.data() + queue_head_,
                static_cast<std::size_t>(n) * ch_ * sizeof(float));
    queue_head_ += static_cast<std::size_t>(n) * ch_;
    out_pos_ += n;
  }
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  } else if (queue_head_ > (std::size_t{1} << 16)) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_head_));
    queue_head_ = 0;
  }
  return {n, inner_ended_ && queued() == 0};
}

bool SilenceSource::Seek(std::int64_t frame, int* error) {
  const std::int64_t file = std::llround(FileFrameOf(static_cast<double>(frame)));
  if (!inner_->Seek(file, error)) return false;
  std::int64_t at = inner_->PositionFrames();
  if (at < 0) at = file;
  queue_.clear();
  queue_head_ = 0;
  partial_.clear();
  ResetRun();
  since_sound_ = kHangoverBlocks;
  inner_ended_ = false;
  {
    // What lies after the new position is cut again as it is read again.
    std::lock_guard lock(map_mutex_);
    while (anchors_.size() > 1 && anchors_.back().first >= frame) anchors_.pop_back();
    const auto& [prog, was] = anchors_.back();
    if (prog >= frame) {
      anchors_.back() = {frame, at};
    } else if (was + (frame - prog) != at) {
      anchors_.push_back({frame, at});
    }
  }
  out_pos_ = queued_prog_ = frame;
  file_pos_ = at;
  return true;
}

}  // namespace detail

using namespace detail;

bool StreamSetSilenceSkip(HSTREAM handle, DWORD threshold_ms) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (!c->decode) return Fail(ERROR_DECODE, false);
  if (threshold_ms != 0 && (threshold_ms < 20 || threshold_ms > 60000))
    return Fail(ERROR_ILLPARAM, false);
  std::lock_guard lock(c->mutex);
  if (!c->source) return Fail(ERROR_HANDLE, false);
  auto* stage = dynamic_cast<SilenceSource*>(c->source.get());
  if (!stage && threshold_ms != 0) {
    auto made = std::make_shared<SilenceSource>(c->source);
    stage = made.get();
    c->source = std::move(made);
  }
  if (stage) stage->SetThreshold(static_cast<int>(threshold_ms));
  SetError(ERROR_OK);
  return true;
}

double StreamGetSilenceSkipped(HSTREAM handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return -1.0;
  if (!c->decode) return Fail(ERROR_DECODE, -1.0);
  std::lock_guard lock(c->mutex);
  const auto* stage = dynamic_cast<const SilenceSource*>(c->source.get());
  SetError(ERROR_OK);
  return stage ? static_cast<double>(stage->SkippedFrames()) / c->format.rate : 0.0;
}

}  // namespace audio

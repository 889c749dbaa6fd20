// The tempo stream's raw history ring and its splices: replaying what a restarted path had
// already taken in, matching the old path's output against the history to find the splice
// point, and the crossfade that joins the old output to the new.
#include "tempo_splice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tempo_tuning.h"

namespace audio::detail {

// ================================================================================================
// Raw history

RawHistory::RawHistory(Source& source, int channels, int capacity)
    : source_(source), channels_(channels), capacity_(capacity) {
  ring_.assign(static_cast<std::size_t>(capacity_) * channels_, 0.0f);
  Reset(std::max<std::int64_t>(0, source_.PositionFrames()));
}

void RawHistory::Reset(std::int64_t frame) {
  end_ = frame;
  count_ = 0;
  cursor_ = frame;
  source_ended_ = false;
}

std::int64_t RawHistory::Rewind(std::int64_t frame) {
  cursor_ = std::clamp(frame, Start(), end_);
  return cursor_;
}

void RawHistory::Append(const float* src, int frames) {
  if (frames >= capacity_) {
    src += static_cast<std::size_t>(frames - capacity_) * channels_;
    end_ += frames - capacity_;
    frames = capacity_;
  }
  const int at = static_cast<int>(end_ % capacity_);
  const int first = std::min(frames, capacity_ - at);
  std::memcpy(ring_.data() + static_cast<std::size_t>(at) * channels_, src,
              static_cast<std::size_t>(first) * channels_ * sizeof(float));
  std::memcpy(ring_.data(), src + static_cast<std::size_t>(first) * channels_,
              static_cast<std::size_t>(frames - first) * channels_ * sizeof(float));
  end_ += frames;
  count_ = std::min<std::int64_t>(capacity_, count_ + frames);
}

void RawHistory::Copy(std::int64_t frame, float* dst, int frames) const {
  const int at = static_cast<int>(frame % capacity_);
  const int first = std::min(frames, capacity_ - at);
  std::memcpy(dst, ring_.data() + static_cast<std::size_t>(at) * channels_,
              static_cast<std::size_t>(first) * channels_ * sizeof(float));
  std::memcpy(dst + static_cast<std::size_t>(first) * channels_, ring_.data(),
              static_cast<std::size_t>(frames - first) * channels_ * sizeof(float));
}

ReadResult RawHistory::Next(float* dst, int frames, bool wait) {
  if (cursor_ < end_) {
    const int n = static_cast<int>(std::min<std::int64_t>(frames, end_ - cursor_));
    Copy(cursor_, dst, n);
    cursor_ += n;
    return {n, false};
  }
  if (source_ended_) return {0, true};
  ReadResult r = source_.Read(dst, frames, wait);
  r.frames = std::clamp(r.frames, 0, frames);
  if (r.frames > 0) {
    Append(dst, r.frames);
    cursor_ += r.frames;
  }
  if (r.ended) source_ended_ = true;
  return {r.frames, r.ended && r.frames == 0};
}

// ================================================================================================
// Splices

Splicer::Splicer(int channels, int rate, int crossfade_frames, bool can_splice)
    : channels_(channels),
      rate_(rate),
      crossfade_frames_(crossfade_frames),
      search_max_(std::max(256, static_cast<int>(kSearchMaxSeconds * rate))) {
  if (!can_splice) return;
  collect_.assign(static_cast<std::size_t>(crossfade_frames_) * channels_, 0.0f);
  fade_.assign(collect_.size(), 0.0f);
  match_.assign(kMatchPoints, 0.0f);
  search_.assign(static_cast<std::size_t>(2 * search_max_ + crossfade_frames_ + 1), 0.0f);
}

void Splicer::BeginCollect(double position) {
  collect_pos_ = position;
  count_ = 0;
  collecting_ = true;
}

std::int64_t Splicer::EndCollect() {
  collecting_ = false;
  return std::llround(collect_pos_);
}

void Splicer::StartCrossfade() {
  std::swap(collect_, fade_);
  fade_len_ = count_;
  fade_pos_ = 0;
}

void Splicer::Cancel() {
  collecting_ = false;
  fade_len_ = fade_pos_ = 0;
}

void Splicer::ApplyCrossfade(float* dst, int frames) {
  for (int i = 0; i < frames && fade_pos_ < fade_len_; ++i, ++fade_pos_) {
    // Raised cosine, the weights summing to 1: the two sides start from the same source frame
    // and are alike (equal power would bulge by up to 3 dB where they are in phase).
    const float in = static_cast<float>(
        0.5 - 0.5 * std::cos(M_PI * (fade_pos_ + 0.5) / static_cast<double>(fade_len_)));
    float* y = dst + static_cast<std::size_t>(i) * channels_;
    const float* old = fade_.data() + static_cast<std::size_t>(fade_pos_) * channels_;
    for (int c = 0; c < channels_; ++c) y[c] = old[c] * (1.0f - in) + y[c] * in;
  }
}

// A tempo-only path copies its input at speed 1 within each sequence, so its output matches
// the raw history somewhere near the nominal position. Compares the channels' sum at
// kMatchPoints points, first on a grid of `step` frames, then frame by frame around the best
// grid point.
std::int64_t Splicer::FindSplicePoint(const RawHistory& history, std::int64_t estimate,
                                      double speed) const {
  const float* old_output = collect_.data();
  const int frames = count_;
  const int step = std::max(1, static_cast<int>(std::lround(rate_ / 44100.0)));
  const int points = std::min(frames / step, kMatchPoints);
  if (points < 16) return estimate;
  const int span = (points - 1) * step + 1;  // frames one comparison covers
  const double reach = kSearchBaseSeconds + kSearchPerTempoSeconds * std::max(speed, 1.0 / speed);
  const int window = std::min(search_max_, static_cast<int>(reach * rate_));
  const std::int64_t lo = std::max(history.Start(), estimate - window);
  // The old output cannot stand for raw frames it was never fed.
  const std::int64_t hi = std::min(history.Cursor() - span, estimate + window);
  if (hi < lo) return estimate;

  double energy_a = 0.0;
  for (int j = 0; j < points; ++j) {
    const float* f = old_output + static_cast<std::size_t>(j) * step * channels_;
    float sum = 0.0f;
    for (int c = 0; c < channels_; ++c) sum += f[c];
    match_[j] = sum;
    energy_a += double(sum) * sum;
  }
  if (energy_a < 1e-12) return estimate;  // silence matches anywhere

  const int raw_frames = static_cast<int>(hi - lo) + span;
  for (int k = 0; k < raw_frames; ++k) {
    const float* f = history.Frame(lo + k);
    float sum = 0.0f;
    for (int c = 0; c < channels_; ++c) sum += f[c];
    search_[k] = sum;
  }
  auto score = [&](std::int64_t lag) {
    const float* b = search_.data() + (lag - lo);
    double dot = 0.0, energy_b = 0.0;
    for (int j = 0; j < points; ++j) {
      const double x = b[static_cast<std::size_t>(j) * step];
      dot += match_[j] * x;
      energy_b += x * x;
    }
    const double corr = energy_b > 1e-12 ? dot / std::sqrt(energy_a * energy_b) : 0.0;
    // Among equal matches (periodic sound) the one nearest the estimate wins.
    const double d = static_cast<double>(lag - estimate) / window;
    return corr * (1.0 - 0.05 * d * d);
  };
  std::int64_t best = lo;
  double best_score = -2.0;
  for (std::int64_t lag = lo; lag <= hi; lag += step) {
    const double sc = score(lag);
    if (sc > best_score) best_score = sc, best = lag;
  }
  const std::int64_t coarse = best;
  for (std::int64_t lag = std::max(lo, coarse - step + 1); lag <= std::min(hi, coarse + step - 1);
       ++lag) {
    const double sc = score(lag);
    if (sc > best_score) best_score = sc, best = lag;
  }
  return best;
}

}  // namespace audio::detail

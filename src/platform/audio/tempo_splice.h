// Inside the audio layer: the tempo stream's raw history and the splices between its paths.
// RawHistory keeps every frame read from the source in a ring, so a path that restarts can
// replay what the old one had taken in: nothing read is lost, nothing is read twice. Splicer
// collects the old path's last output, finds where the new path should start, and crossfades
// the old output into the new. Reader thread only (serialised by the channel).
#pragma once

#include <cstdint>
#include <vector>

#include "source.h"

namespace audio::detail {

class RawHistory {
 public:
  // Keeps up to `capacity` frames of `source`, starting at the source's current position.
  RawHistory(Source& source, int channels, int capacity);

  std::int64_t Start() const { return end_ - count_; }  // oldest source frame held
  std::int64_t Cursor() const { return cursor_; }       // source frame of the next raw frame

  // Raw input: replayed from the ring while the cursor lies in it, then read from the source
  // (and kept). `ended` only once the source ended and nothing is left to replay.
  ReadResult Next(float* dst, int frames, bool wait);
  // The source ended and every frame held has been replayed.
  bool Exhausted() const { return source_ended_ && cursor_ >= end_; }

  // Moves the cursor to `frame`, clamped to what the ring holds; returns where it went.
  std::int64_t Rewind(std::int64_t frame);
  // Forgets everything: the source was moved to `frame`.
  void Reset(std::int64_t frame);

  // Copies `frames` frames from source frame `frame` on (all held).
  void Copy(std::int64_t frame, float* dst, int frames) const;
  // The frame at source frame `frame` (held).
  const float* Frame(std::int64_t frame) const {
    return ring_.data() + static_cast<std::size_t>(frame % capacity_) * channels_;
  }

 private:
  void Append(const float* src, int frames);

  Source& source_;
  const int channels_;
  const int capacity_;
  std::vector<float> ring_;
  std::int64_t end_ = 0;
  std::int64_t count_ = 0;
  std::int64_t cursor_ = 0;
  bool source_ended_ = false;
};

class Splicer {
 public:
  // `crossfade_frames` of old output are collected for a splice; `can_splice` false (a stream
  // that only passes through) allocates nothing.
  Splicer(int channels, int rate, int crossfade_frames, bool can_splice);

  // ---- Collecting the old path's output ----
  bool Collecting() const { return collecting_; }
  // Starts collecting; `position` is the source frame the first collected frame stands for.
  void BeginCollect(double position);
  double CollectPosition() const { return collect_pos_; }
  float* CollectTail() { return collect_.data() + static_cast<std::size_t>(count_) * channels_; }
  int CollectRoom() const { return crossfade_frames_ - count_; }
  void Collected(int frames) { count_ += frames; }
  // Ends collecting; returns the source frame the collected output began at (rounded).
  std::int64_t EndCollect();

  // The source frame in `history` that best matches the collected output of a tempo-only path
  // running at `speed` (source frames per output frame), near `estimate`.
  std::int64_t FindSplicePoint(const RawHistory& history, std::int64_t estimate,
                               double speed) const;

  // ---- Crossfading it into the new path's output ----
  // The collected output becomes what fades out over the next frames.
  void StartCrossfade();
  bool Fading() const { return fade_pos_ < fade_len_; }
  // Fades what is left of the old output into `dst`.
  void ApplyCrossfade(float* dst, int frames);
  // Drops a collection or crossfade in progress (a seek, the end).
  void Cancel();

 private:
  const int channels_;
  const int rate_;
  const int crossfade_frames_;
  const int search_max_;  // frames searched either side of the estimate, at most
  bool collecting_ = false;
  double collect_pos_ = 0.0;
  int count_ = 0;               // frames collected
  std::vector<float> collect_;  // the old path's output being collected
  std::vector<float> fade_;     // old output being faded out
  int fade_len_ = 0;
  int fade_pos_ = 0;
  mutable std::vector<float> match_;   // old output, mono
  mutable std::vector<float> search_;  // raw history, mono
};

}  // namespace audio::detail

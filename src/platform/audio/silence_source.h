// Inside the audio layer: skipping silence. Wraps a decoding stream's Source and shortens every
// pause longer than a threshold to the threshold: half of it is kept on each side of the cut, and
// the two halves are joined with a short crossfade, so the edges of words and notes pass untouched.
//
// Two timelines. The frames this source delivers form a continuous timeline (the programme: the
// file with its long pauses cut short), which is what the tempo stage and gapless joins above it
// count in. The file's own timeline is kept in a map of the cuts made so far: FileFrameOf and
// FrameOfFile translate between the two, and the channel operations give every position, length
// and seek of the stream in the file's frames (channel.cpp).
//
// What counts as silence is judged against the programme's own level (a quietly mixed speaker is
// not cut): 10 ms blocks, the level a running average of the blocks that are not silent, silence
// a block below that level less a margin and below an absolute ceiling, taken as a pause only
// after a hangover behind the last sound, so the quiet tails of words stay.
//
// Threads: Read, Seek and PositionFrames on the reader (serialised by the channel); SetThreshold,
// SkippedFrames and the two translations from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "source.h"

namespace audio::detail {

class SilenceSource final : public Source {
 public:
  explicit SilenceSource(std::shared_ptr<Source> inner);

  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override;
  // The programme's length: the file's less what was cut so far.
  std::int64_t LengthFrames() const override;
  std::int64_t PositionFrames() const override { return out_pos_; }
  bool Seek(std::int64_t frame, int* error) override;

  double FileFrameOf(double frame) const override;
  double FrameOfFile(double file_frame) const override;

  std::vector<char> Tags(DWORD kind) const override { return inner_->Tags(kind); }
  float Bitrate() const override { return inner_->Bitrate(); }
  bool VariableBitrate() const override { return inner_->VariableBitrate(); }
  DWORD ChannelType() const override { return inner_->ChannelType(); }
  DWORD OriginalResolution() const override { return inner_->OriginalResolution(); }
  bool SetAttribute(DWORD attrib, float value) override {
    return inner_->SetAttribute(attrib, value);
  }
  bool GetAttribute(DWORD attrib, float* value) const override {
    return inner_->GetAttribute(attrib, value);
  }
  std::vector<ChapterMark> Chapters() const override { return inner_->Chapters(); }
  std::uint64_t Downloaded() const override { return inner_->Downloaded(); }
  std::int64_t DownloadTotal() const override { return inner_->DownloadTotal(); }
  void SetEventSink(EventSink sink) override { inner_->SetEventSink(std::move(sink)); }

  // The longest pause kept, in milliseconds; 0 passes everything through. Takes effect at the
  // next block read (a pause being cut is closed with its crossfade at once).
  void SetThreshold(int ms) { threshold_ms_.store(ms, std::memory_order_relaxed); }
  int Threshold() const { return threshold_ms_.load(std::memory_order_relaxed); }
  // File frames cut out since the source was made (a pause heard twice counts twice).
  std::int64_t SkippedFrames() const { return skipped_.load(std::memory_order_relaxed); }

 private:
  void ProcessBlock(const float* x, int n);
  bool Classify(const float* x, int n);  // true: the block belongs to a pause
  void Emit(const float* x, int n);
  void AddToRun(const float* x, int n);
  void EndRun();
  void ResetRun();

  std::shared_ptr<Source> inner_;
  Format format_;
  int ch_;
  int block_;  // frames of one 10 ms block
  std::atomic<int> threshold_ms_{0};
  std::atomic<std::int64_t> skipped_{0};

  // ---- reader ----
  std::vector<float> chunk_;    // a read from the inner source
  std::vector<float> partial_;  // frames of a block not yet complete
  std::vector<float> queue_;    // frames ready to be delivered, from queue_head_ on
  std::size_t queue_head_ = 0;
  std::int64_t out_pos_ = 0;      // programme frame of the next frame delivered
  std::int64_t queued_prog_ = 0;  // programme frame of the next frame queued
  std::int64_t file_pos_ = 0;     // file frame of the next frame classified
  bool inner_ended_ = false;

  // The detector.
  double level_db_ = 0;            // the programme's level
  std::int64_t level_blocks_ = 0;  // blocks averaged into it (0: not known yet)
  int since_sound_ = 0;            // blocks since the last one that was not silent

  // The pause being read: its length, the frames held back from it, and, once it is longer than
  // the threshold, the last frames kept before the cut (to crossfade from) and their file frame.
  std::int64_t run_ = 0;
  int run_threshold_ = 0;  // the threshold (frames) the pause is judged by
  std::vector<float> held_;
  std::size_t held_head_ = 0;
  std::int64_t held_file_ = 0;  // file frame of held_[held_head_]
  bool cutting_ = false;
  std::vector<float> fade_head_;
  std::int64_t fade_head_file_ = 0;

  // The map of cuts: (programme frame, file frame) where each straight piece begins.
  mutable std::mutex map_mutex_;
  std::vector<std::pair<std::int64_t, std::int64_t>> anchors_;
};

}  // namespace audio::detail

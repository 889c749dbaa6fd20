// Inside the audio layer: a decoding stream confined to a range of what its decoder gives (one
// track of a CUE sheet in a long file). Position 0 is the range's first frame; the range ends at
// its last frame, or with the file when it runs to the end. Seeks stay inside the range.
#pragma once

#include <cstdint>
#include <memory>

#include "source.h"

namespace audio::detail {

class RangeSource final : public Source {
 public:
  // [first, end) in frames of `inner`; `end` -1 runs to the end of `inner`. The caller has
  // sought `inner` to `first`.
  RangeSource(std::shared_ptr<Source> inner, std::int64_t first, std::int64_t end);

  Format format() const override { return inner_->format(); }
  ReadResult Read(float* out, int frames, bool wait) override;
  std::int64_t LengthFrames() const override;
  std::int64_t PositionFrames() const override { return inner_->PositionFrames() - first_; }
  bool Seek(std::int64_t frame, int* error) override;

  // The range's chapters: those that begin inside it, counted from its start and cut at its end.
  std::vector<ChapterMark> Chapters() const override;

  // Everything else describes the file.
  std::vector<char> Tags(DWORD kind) const override { return inner_->Tags(kind); }
  float Bitrate() const override { return inner_->Bitrate(); }
  bool VariableBitrate() const override { return inner_->VariableBitrate(); }
  DWORD ChannelType() const override { return inner_->ChannelType(); }
  DWORD OriginalResolution() const override { return inner_->OriginalResolution(); }
  bool SetAttribute(DWORD attrib, float value) override { return inner_->SetAttribute(attrib, value); }
  bool GetAttribute(DWORD attrib, float* value) const override {
    return inner_->GetAttribute(attrib, value);
  }

 private:
  std::shared_ptr<Source> inner_;
  const std::int64_t first_;
  const std::int64_t end_;
};

}  // namespace audio::detail

// A decoding stream confined to a range, and StreamSetRange, which puts one over a stream.
#include "range_source.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "config.h"
#include "core.h"

namespace audio {
namespace detail {

RangeSource::RangeSource(std::shared_ptr<Source> inner, std::int64_t first, std::int64_t end)
    : inner_(std::move(inner)), first_(first), end_(end) {}

ReadResult RangeSource::Read(float* out, int frames, bool wait) {
  if (end_ >= 0) {
    const std::int64_t left = end_ - inner_->PositionFrames();
    if (left <= 0) return {0, true};
    frames = static_cast<int>(std::min<std::int64_t>(frames, left));
  }
  ReadResult r = inner_->Read(out, frames, wait);
  if (end_ >= 0 && inner_->PositionFrames() >= end_) r.ended = true;
  return r;
}

std::int64_t RangeSource::LengthFrames() const {
  if (end_ >= 0) return end_ - first_;
  const std::int64_t whole = inner_->LengthFrames();
  return whole < 0 ? -1 : std::max<std::int64_t>(whole - first_, 0);
}

bool RangeSource::Seek(std::int64_t frame, int* error) {
  const std::int64_t length = LengthFrames();
  if (frame < 0 || (length >= 0 && frame > length)) {
    if (error) *error = ERROR_POSITION;
    return false;
  }
  return inner_->Seek(first_ + frame, error);
}

std::vector<ChapterMark> RangeSource::Chapters() const {
  const double rate = inner_->format().rate;
  const double first = first_ / rate;
  const double end = end_ >= 0 ? end_ / rate : -1;
  std::vector<ChapterMark> inside;
  for (ChapterMark mark : inner_->Chapters()) {
    if (mark.start < first || (end >= 0 && mark.start >= end)) continue;
    if (end >= 0 && (mark.end < 0 || mark.end > end)) mark.end = end;
    mark.start -= first;
    if (mark.end >= 0) mark.end -= first;
    inside.push_back(std::move(mark));
  }
  return inside;
}

}  // namespace detail

using namespace detail;

bool StreamSetRange(HSTREAM handle, double start_seconds, double end_seconds) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (!c->decode) return Fail(ERROR_DECODE, false);
  if (!std::isfinite(start_seconds) || !std::isfinite(end_seconds) || start_seconds < 0) {
    return Fail(ERROR_POSITION, false);
  }
  std::lock_guard lock(c->mutex);
  if (!c->source) return Fail(ERROR_HANDLE, false);
  if (dynamic_cast<RangeSource*>(c->source.get()) || c->source->PositionFrames() != 0) {
    return Fail(ERROR_ALREADY, false);
  }
  const double rate = c->format.rate;
  const auto first = static_cast<std::int64_t>(std::llround(start_seconds * rate));
  std::int64_t end = end_seconds > 0 ? static_cast<std::int64_t>(std::llround(end_seconds * rate)) : -1;
  const std::int64_t length = c->source->LengthFrames();
  // A sheet may give its last track an end a little past what the file holds: it ends with it.
  if (length >= 0 && end > length) end = -1;
  if ((end >= 0 && end <= first) || (length >= 0 && first >= length)) {
    return Fail(ERROR_POSITION, false);
  }
  int error = ERROR_OK;
  if (first > 0 && !c->source->Seek(first, &error)) return Fail(error, false);
  c->source = std::make_shared<RangeSource>(c->source, first, end);
  SetError(ERROR_OK);
  return true;
}

}  // namespace audio

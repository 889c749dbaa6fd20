// The parts of a tempo stream joined end to end on one timeline.
#include "join_source.h"

#include <algorithm>

namespace audio::detail {

// The first part is the timeline's origin, base 0, so SpanAt and Read always have a reached part
// at index 0; its format is the one every queued part must match.
JoinSource::JoinSource(std::shared_ptr<Source> first, HSTREAM first_handle, bool owned)
    : format_(first->format()) {
  Part p;
  p.source = std::move(first);
  p.handle = first_handle;
  p.owned = owned;
  p.base = 0;
  parts_.push_back(std::move(p));
}

std::shared_ptr<Source> JoinSource::First() const {
  std::lock_guard lock(mutex_);
  return parts_.front().source;
}

// A join costs no gap: asked for 1024 frames with 300 left in part 0, one call returns 300 from
// part 0 and 724 from part 1. It reports ended only when the last part ends with nothing queued.
ReadResult JoinSource::Read(float* out, int frames, bool wait) {
  if (ended_) return {0, true};
  int produced = 0;
  for (;;) {
    Part& part = parts_[cur_];
    // `out` holds interleaved samples, so the write offset is frames produced times channels.
    const ReadResult r = part.source->Read(out + static_cast<std::size_t>(produced) * format_.channels,
                                           frames - produced, wait);
    part.pos += r.frames;
    produced += r.frames;
    if (!r.ended) return {produced, false};
    // The part is done: the next one, when queued, begins on the very next frame.
    std::int64_t base = 0;
    HSTREAM handle = 0;
    {
      std::lock_guard lock(mutex_);
      // The part's real length is recorded, and LengthFrames and SpanAt prefer it over the
      // decoder's own figure.
      part.end = part.pos;
      if (cur_ + 1 >= parts_.size()) {
        ended_ = true;
        return {produced, true};
      }
      Part& next = parts_[cur_ + 1];
      // The next part starts where this one really ended: base 0 plus 44100 frames read gives base
      // 44100.
      next.base = base = part.base + part.pos;
      handle = next.handle;
      ++cur_;
    }
    if (listener_) listener_(base, handle);
    // If the part ended exactly on the last frame asked for, the call returns now; otherwise the
    // loop fills the rest from the next part.
    if (produced >= frames) return {produced, false};
  }
}

std::int64_t JoinSource::LengthFrames() const {
  const Part& part = parts_[cur_];
  // With base 44100, a known length of 1000 gives 45100, while an unknown length (-1) gives -1.
  const std::int64_t length = part.end >= 0 ? part.end : part.source->LengthFrames();
  return length < 0 ? -1 : part.base + length;
}

std::int64_t JoinSource::PositionFrames() const {
  const Part& part = parts_[cur_];
  return part.base + part.pos;
}

bool JoinSource::Seek(std::int64_t frame, int* error) {
  if (frame < 0) {
    if (error) *error = ERROR_POSITION;
    return false;
  }
  // The last part reached that begins at or before the frame.
  std::size_t at = 0;
  // Only parts up to cur_ have bases, so a frame past the current part's end is sought within the
  // current part.
  for (std::size_t i = 0; i <= cur_; ++i) {
    if (parts_[i].base >= 0 && parts_[i].base <= frame) at = i;
  }
  Part& part = parts_[at];
  // On failure nothing here has changed yet, and reading carries on where it was.
  if (!part.source->Seek(frame - part.base, error)) return false;
  const std::int64_t local = part.source->PositionFrames();
  // The parts after it start again from their beginnings when reading reaches them.
  for (std::size_t i = at + 1; i < parts_.size(); ++i) {
    Part& later = parts_[i];
    if (later.pos != 0) {
      int ignored = ERROR_OK;
      // A failed rewind leaves pos nonzero, which Unqueue then refuses with ERROR_ALREADY.
      if (later.source->Seek(0, &ignored)) later.pos = 0;
    }
  }
  std::lock_guard lock(mutex_);
  part.pos = local >= 0 ? local : frame - part.base;
  part.end = -1;
  for (std::size_t i = at + 1; i < parts_.size(); ++i) {
    // Later parts get fresh bases when reading reaches them again.
    parts_[i].base = -1;
    parts_[i].end = -1;
  }
  cur_ = at;
  // Clearing ended_ lets Queue accept a part again after seeking back.
  ended_ = false;
  return true;
}

bool JoinSource::Queue(std::shared_ptr<Source> next, HSTREAM handle, int* error) {
  const Format f = next ? next->format() : Format{};
  if (!next || f.rate != format_.rate || f.channels != format_.channels) {
    if (error) *error = ERROR_FORMAT;
    return false;
  }
  std::lock_guard lock(mutex_);
  if (ended_) {
    if (error) *error = ERROR_ENDED;
    return false;
  }
  // At most one part can wait after the one being read.
  if (cur_ + 1 < parts_.size()) {
    if (error) *error = ERROR_ALREADY;
    return false;
  }
  Part p;
  p.source = std::move(next);
  p.handle = handle;
  p.owned = true;
  parts_.push_back(std::move(p));
  return true;
}

HSTREAM JoinSource::Unqueue(int* error) {
  std::lock_guard lock(mutex_);
  if (cur_ + 1 >= parts_.size()) {
    if (error) *error = ERROR_NOTAVAIL;
    return 0;
  }
  // A base means reading has switched into the part, and a nonzero pos means it was read from.
  if (parts_.back().pos != 0 || parts_.back().base >= 0) {
    if (error) *error = ERROR_ALREADY;
    return 0;
  }
  const HSTREAM handle = parts_.back().owned ? parts_.back().handle : 0;
  parts_.pop_back();
  return handle;
}

std::vector<HSTREAM> JoinSource::TrimBefore(double timeline_frame) {
  // SpanAt locks the same non-recursive mutex, so it is called before the lock is taken here.
  const int keep_from = SpanAt(timeline_frame).index;
  std::vector<HSTREAM> freed;
  std::lock_guard lock(mutex_);
  for (int i = 0; i < keep_from; ++i) {
    if (parts_[i].owned) freed.push_back(parts_[i].handle);
  }
  parts_.erase(parts_.begin(), parts_.begin() + keep_from);
  // Parts before the one holding the frame lie at or before cur_, so cur_ stays in range, and the
  // kept parts keep their bases.
  cur_ -= static_cast<std::size_t>(keep_from);
  return freed;
}

std::vector<HSTREAM> JoinSource::OwnedHandles() const {
  std::lock_guard lock(mutex_);
  std::vector<HSTREAM> handles;
  for (const Part& p : parts_) {
    if (p.owned) handles.push_back(p.handle);
  }
  return handles;
}

JoinSource::Span JoinSource::SpanAt(double timeline_frame) const {
  std::unique_lock lock(mutex_);
  Span span;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& p = parts_[i];
    // Bases rise in order, and the search stops at the first unreached part: with bases 0, 44100
    // and -1, frame 50000 gives index 1.
    if (p.base < 0 || static_cast<double>(p.base) > timeline_frame) break;
    span.index = static_cast<int>(i);
    span.base = p.base;
    span.handle = p.handle;
    span.length = p.end;
  }
  span.source = parts_[static_cast<std::size_t>(span.index)].source;
  if (span.length < 0) {
    // Asked of the part itself, which takes its own channel's lock: not under ours.
    lock.unlock();
    span.length = span.source->LengthFrames();
  }
  return span;
}

std::vector<JoinSource::JoinPoint> JoinSource::JoinsAfter(int index) const {
  std::lock_guard lock(mutex_);
  std::vector<JoinPoint> joins;
  // std::max makes an index of -1 or below start from part 0.
  for (std::size_t i = static_cast<std::size_t>(std::max(index, -1) + 1); i < parts_.size(); ++i) {
    if (parts_[i].base < 0) break;
    joins.push_back({static_cast<double>(parts_[i].base), parts_[i].handle});
  }
  return joins;
}

}  // namespace audio::detail

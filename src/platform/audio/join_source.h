// Inside the audio layer: the parts a tempo stream plays one after another with no gap (gapless
// playback). The parts share one timeline of frames: the first part begins at frame 0, and each
// next part at the frame where the part before it actually ended (its decoder's last frame, with
// encoder delay and padding already dropped), so the tempo stream above sees one continuous
// source and its processing, history and splices run across a join as anywhere else.
//
// A part's base (its first frame on the timeline) is known once reading has reached it; a part
// queued and not yet reached has none. The channel maps the timeline to the part being heard for
// every position, length and seek the API gives (channel.cpp), raises SYNC_JOIN when the first
// frame of a part is heard (mixer.cpp), and frees parts that lie behind the one heard when the
// next part is queued or the stream is freed.
//
// Threads: Read, Seek and PositionFrames run on the tempo channel's reader thread under its
// mutex, as do Queue, Unqueue and TrimBefore; the part list is also guarded by the join's own
// mutex, so IndexAt, SpanOf and JoinsAfter can be asked with only the channel's buffer lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "source.h"

namespace audio::detail {

class JoinSource final : public Source {
 public:
  // `first` is what the tempo stream was made from; `owned`: freed with the stream.
  JoinSource(std::shared_ptr<Source> first, HSTREAM first_handle, bool owned);

  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override;
  std::int64_t LengthFrames() const override;
  std::int64_t PositionFrames() const override;
  bool Seek(std::int64_t frame, int* error) override;

  // What describes the stream comes from its first part.
  std::vector<char> Tags(DWORD kind) const override { return First()->Tags(kind); }
  std::vector<ChapterMark> Chapters() const override { return First()->Chapters(); }
  float Bitrate() const override { return First()->Bitrate(); }
  bool VariableBitrate() const override { return First()->VariableBitrate(); }
  DWORD ChannelType() const override { return First()->ChannelType(); }
  DWORD OriginalResolution() const override { return First()->OriginalResolution(); }
  std::uint64_t Downloaded() const override { return First()->Downloaded(); }
  std::int64_t DownloadTotal() const override { return First()->DownloadTotal(); }
  void SetEventSink(EventSink sink) override { First()->SetEventSink(std::move(sink)); }

  // Told on the reader thread when reading passes into the next part: its base and handle.
  using SwitchListener = std::function<void(std::int64_t base, HSTREAM handle)>;
  void SetSwitchListener(SwitchListener listener) { listener_ = std::move(listener); }

  // Queues `next` after the last part. ERROR_FORMAT for another rate or channel count,
  // ERROR_ALREADY while a queued part waits, ERROR_ENDED once the last part was read to its end.
  bool Queue(std::shared_ptr<Source> next, HSTREAM handle, int* error);
  // Takes back the queued part that reading has not reached; its handle, or 0 (ERROR_ALREADY
  // when reading is in it, ERROR_NOTAVAIL when none waits).
  HSTREAM Unqueue(int* error);
  // Drops the parts before the one holding `timeline_frame`; the handles of those it owned.
  std::vector<HSTREAM> TrimBefore(double timeline_frame);
  // Every owned handle, for freeing with the stream.
  std::vector<HSTREAM> OwnedHandles() const;

  // The part holding a timeline frame: the last one reached whose base is at or before it.
  struct Span {
    int index = 0;
    std::int64_t base = 0;
    std::int64_t length = -1;  // frames; -1 when unknown
    HSTREAM handle = 0;
    std::shared_ptr<Source> source;  // the part itself
  };
  Span SpanAt(double timeline_frame) const;
  // The parts reached after part `index`: where each begins and its handle.
  struct JoinPoint {
    double base = 0;
    HSTREAM handle = 0;
  };
  std::vector<JoinPoint> JoinsAfter(int index) const;

 private:
  struct Part {
    std::shared_ptr<Source> source;
    HSTREAM handle = 0;
    bool owned = false;
    std::int64_t base = -1;  // -1 until reading reaches it
    std::int64_t pos = 0;    // frames read from its start (reader thread)
    std::int64_t end = -1;   // its length once read to its end
  };
  std::shared_ptr<Source> First() const;

  Format format_;
  mutable std::mutex mutex_;  // guards the list's shape, bases and ends (pos is the reader's)
  std::vector<Part> parts_;
  std::size_t cur_ = 0;       // the part reading is in
  bool ended_ = false;        // the last part was read to its end
  SwitchListener listener_;
};

}  // namespace audio::detail

// The stream factories of the public API: streams of every kind made over their Sources (local
// files, MIDI files, URLs, stream procedures, the tempo stream over a decoding channel),
// registered as channels; and freeing them.
#include <cstring>
#include <fstream>
#include <mutex>

#include "config.h"
#include "core.h"
#include "join_source.h"
#include "ffmpeg_source.h"
#include "midi_source.h"
#include "tempo_source.h"
#include "url_source.h"

namespace audio {
namespace detail {

Channel::Channel(HSTREAM h, DWORD f, std::shared_ptr<Source> s)
    : handle(h),
      flags(f),
      decode((f & STREAM_DECODE) != 0),
      format(s->format()),
      source(std::move(s)),
      resampler(format.channels) {}

namespace {

// ---- A source read through another channel ------------------------------------------------------
// Reads, seeks and positions go through the channel under its lock (its DSP chain and syncs
// run). A read that may not wait (the mixing thread's) does not wait for that lock either:
// while another thread holds it - a seek waiting on the network - the read is a stall, as a
// network source with no data yet is. Queries that are safe beside a Read (tags, bitrate,
// download) take the lock only to reach the source, so a tag block read from a file delays
// no render.
class LockedSource : public Source {
 public:
  explicit LockedSource(ChannelPtr channel)
      : channel_(std::move(channel)), format_(channel_->format) {}
  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override {
    std::unique_lock lock(channel_->mutex, std::defer_lock);
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return {0, false};
    }
    return PullFrames(*channel_, out, frames, wait);
  }
  std::int64_t LengthFrames() const override {
    std::lock_guard lock(channel_->mutex);
    return channel_->source ? channel_->source->LengthFrames() : -1;
  }
  std::int64_t PositionFrames() const override {
    std::lock_guard lock(channel_->mutex);
    return channel_->source ? channel_->source->PositionFrames() : 0;
  }
  bool Seek(std::int64_t frame, int* error) override {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->source) return *error = ERROR_HANDLE, false;
    channel_->end_sent = false;
    return channel_->source->Seek(frame, error);
  }
  std::vector<char> Tags(DWORD kind) const override {
    auto s = Current();
    return s ? s->Tags(kind) : std::vector<char>{};
  }
  float Bitrate() const override {
    auto s = Current();
    return s ? s->Bitrate() : 0.0f;
  }
  bool VariableBitrate() const override {
    auto s = Current();
    return s && s->VariableBitrate();
  }
  DWORD OriginalResolution() const override {
    auto s = Current();
    return s ? s->OriginalResolution() : 0;
  }
  std::vector<ChapterMark> Chapters() const override {
    auto s = Current();
    return s ? s->Chapters() : std::vector<ChapterMark>{};
  }
  double FileFrameOf(double frame) const override {
    auto s = Current();
    return s ? s->FileFrameOf(frame) : frame;
  }
  double FrameOfFile(double file_frame) const override {
    auto s = Current();
    return s ? s->FrameOfFile(file_frame) : file_frame;
  }
  std::uint64_t Downloaded() const override {
    auto s = Current();
    return s ? s->Downloaded() : 0;
  }
  std::int64_t DownloadTotal() const override {
    auto s = Current();
    return s ? s->DownloadTotal() : -1;
  }

 private:
  std::shared_ptr<Source> Current() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->source;
  }

  ChannelPtr channel_;
  Format format_;
};

// ---- A stream fed by a user procedure ------------------------------------------------------------
class ProcSource : public Source {
 public:
  ProcSource(Format f, bool is_float, STREAMPROC proc, void* user)
      : format_(f), float_(is_float), proc_(proc), user_(user) {}
  void SetHandle(HSTREAM h) { handle_ = h; }
  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool) override {
    if (ended_) return {0, true};
    const int samples = frames * format_.channels;
    DWORD bytes;
    if (float_) {
      bytes = proc_(handle_, out, static_cast<DWORD>(samples * sizeof(float)), user_);
    } else {
      pcm_.resize(samples);
      bytes = proc_(handle_, pcm_.data(), static_cast<DWORD>(samples * sizeof(std::int16_t)), user_);
    }
    bool end = (bytes & STREAMPROC_END) != 0;
    bytes &= ~STREAMPROC_END;
    const int sample_size = float_ ? 4 : 2;
    int got = static_cast<int>(std::min<DWORD>(bytes, samples * sample_size) / sample_size) /
              format_.channels;
    if (!float_) {
      for (int i = 0; i < got * format_.channels; ++i) out[i] = pcm_[i] / 32768.0f;
    }
    position_ += got;
    if (end) ended_ = true;
    return {got, ended_};
  }
  std::int64_t LengthFrames() const override { return -1; }
  std::int64_t PositionFrames() const override { return position_; }
  // Not seekable; position 0 resets it: the channel drops what it has buffered, and the
  // procedure (which has started anew, e.g. after its own seek) is asked again, even after an end.
  bool Seek(std::int64_t frame, int* error) override {
    if (frame != 0) return *error = ERROR_NOTFILE, false;
    position_ = 0;
    ended_ = false;
    return true;
  }

 private:
  Format format_;
  bool float_;
  STREAMPROC proc_;
  void* user_;
  HSTREAM handle_ = 0;
  std::int64_t position_ = 0;
  bool ended_ = false;
  std::vector<std::int16_t> pcm_;
};

// Registers a new stream over `source`; 0 (with the error set) when the device is needed and
// not started.
HSTREAM AddStream(std::shared_ptr<Source> source, DWORD flags) {
  if (!(flags & STREAM_DECODE) && !OutputRunning()) return Fail(ERROR_INIT, HSTREAM{0});
  Format f = source->format();
  if (f.channels <= 0 || f.rate <= 0) return Fail(ERROR_FORMAT, HSTREAM{0});
  HSTREAM h = NewHandle();
  auto channel = std::make_shared<Channel>(h, flags, std::move(source));
  RegisterChannel(channel);
  SetError(ERROR_OK);
  return h;
}

void InstallEventSink(Source& source, HSTREAM h) {
  source.SetEventSink([h](Source::Event e, DWORD data) {
    switch (e) {
      case Source::Event::Metadata: PostChannelEvent(h, SYNC_META, 0); break;
      case Source::Event::DownloadComplete: PostChannelEvent(h, SYNC_DOWNLOAD, 0); break;
      case Source::Event::Reconnect: PostChannelEvent(h, SYNC_RECONNECT, data); break;
    }
  });
}

bool LooksLikeMidi(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  if (in.gcount() >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
  return in.gcount() == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

}  // namespace

std::shared_ptr<Source> LockedSourceOf(const ChannelPtr& channel) {
  return std::make_shared<LockedSource>(channel);
}

}  // namespace detail

using namespace detail;
// ==== Streams ====================================================================================

HSTREAM StreamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags) {
  int error = ERROR_OK;
  std::shared_ptr<Source> source;
  if (offset == 0 && length == 0 && LooksLikeMidi(path)) {
    source = OpenMidiFile(path, flags, 0, &error);
  } else {
    source = OpenFfmpegFile(path, offset, length, &error);
  }
  if (!source) return Fail(error ? error : ERROR_FILEFORM, HSTREAM{0});
  return AddStream(std::move(source), flags);
}

HSTREAM StreamCreateURL(const std::string& url, DWORD offset, DWORD flags) {
  return StreamCreateURL(url, offset, flags, nullptr);
}

HSTREAM StreamCreateURL(const std::string& url, DWORD offset, DWORD flags,
                        std::shared_ptr<CancelToken> cancel) {
  (void)offset;
  int error = ERROR_OK;
  std::shared_ptr<Source> source = OpenUrlSource(url, flags, std::move(cancel), &error);
  if (!source) return Fail(error ? error : ERROR_FILEOPEN, HSTREAM{0});
  HSTREAM h = AddStream(source, flags);
  if (h) InstallEventSink(*source, h);
  return h;
}

HSTREAM StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC proc, void* user) {
  if (!proc || freq == 0 || chans == 0 || chans > 32) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  Format f{static_cast<int>(freq), static_cast<int>(chans)};
  auto source = std::make_shared<ProcSource>(f, (flags & SAMPLE_FLOAT) != 0, proc, user);
  HSTREAM h = AddStream(source, flags);
  source->SetHandle(h);
  return h;
}

bool StreamFree(HSTREAM handle) {
  ChannelPtr c = UnregisterChannel(handle);
  if (!c) return Fail(ERROR_HANDLE, false);
  RemovePlaying(c);
  c->state = ACTIVE_STOPPED;
  std::shared_ptr<Source> source;
  HSTREAM owned = 0;
  std::vector<HSTREAM> owned_parts;
  {
    std::lock_guard lock(c->mutex);  // waits for a render of this channel in progress
    source = std::move(c->source);
    owned = c->owned_source;
    if (c->parts) owned_parts = c->parts->OwnedHandles();
    for (auto& e : c->chain) ForgetOwner(e.handle);
    c->chain.clear();
    std::lock_guard sync_lock(c->sync_mutex);
    for (auto& s : c->syncs) ForgetOwner(s.handle);
    c->syncs.clear();
  }
  source.reset();
  if (owned) StreamFree(owned);
  for (HSTREAM part : owned_parts) StreamFree(part);
  SetError(ERROR_OK);
  return true;
}

QWORD StreamGetDownloaded(HSTREAM handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return static_cast<QWORD>(-1);
  std::lock_guard lock(c->mutex);
  if (!c->source) return Fail(ERROR_HANDLE, static_cast<QWORD>(-1));
  SetError(ERROR_OK);
  return c->source->Downloaded();
}

HSTREAM TempoCreate(HSTREAM source_handle, DWORD flags) {
  ChannelPtr src = GetChannel(source_handle);
  if (!src) return 0;
  if (!src->decode) return Fail(ERROR_DECODE, HSTREAM{0});
  // The tempo stream reads its parts joined end to end; the first is the source it is made of.
  auto parts = std::make_shared<JoinSource>(LockedSourceOf(src), source_handle,
                                            (flags & FX_FREESOURCE) != 0);
  std::unique_ptr<Source> tempo = MakeTempoSource(parts);
  if (!tempo) return Fail(ERROR_CREATE, HSTREAM{0});
  // The tempo stream keeps the source's sample type (always float inside).
  HSTREAM h = AddStream(std::move(tempo), (flags & ~FX_FREESOURCE) | (src->flags & SAMPLE_FLOAT));
  if (!h) return 0;
  ChannelPtr c = FindChannel(h);
  std::lock_guard lock(c->mutex);
  c->parts = parts;
  // Reading passes into a queued part on the mixing thread, under the channel's lock.
  parts->SetSwitchListener([channel = c.get()](std::int64_t base, HSTREAM handle) {
    std::lock_guard bl(channel->buffer_mutex);
    channel->joins.push_back({static_cast<double>(base), handle});
  });
  return h;
}

bool TempoQueueNext(HSTREAM tempo, HSTREAM next) {
  ChannelPtr c = GetChannel(tempo);
  if (!c) return false;
  if (!c->parts) return Fail(ERROR_ILLTYPE, false);
  std::vector<HSTREAM> to_free;
  int error = ERROR_OK;
  bool ok = true;
  if (next == 0) {
    std::lock_guard lock(c->mutex);
    const HSTREAM taken = c->parts->Unqueue(&error);
    ok = taken != 0;
    if (ok) to_free.push_back(taken);
  } else {
    ChannelPtr n = GetChannel(next);
    if (!n) return false;
    if (!n->decode || n == c) return Fail(ERROR_DECODE, false);
    double heard;
    {
      std::lock_guard bl(c->buffer_mutex);
      heard = c->HeardPosition();
    }
    std::lock_guard lock(c->mutex);
    // The parts already left behind by what is heard go now: nothing can seek back into them.
    to_free = c->parts->TrimBefore(heard);
    ok = c->parts->Queue(LockedSourceOf(n), next, &error);
  }
  for (HSTREAM h : to_free) StreamFree(h);
  if (!ok) return Fail(error, false);
  SetError(ERROR_OK);
  return true;
}

HSTREAM MidiStreamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags,
                             DWORD freq) {
  (void)offset;
  (void)length;
  int error = ERROR_OK;
  std::shared_ptr<Source> source = OpenMidiFile(path, flags, freq, &error);
  if (!source) return Fail(error ? error : ERROR_FILEFORM, HSTREAM{0});
  return AddStream(std::move(source), flags);
}

bool MidiStreamSetFonts(HSTREAM handle, const MidiFont* fonts, DWORD count) {
  int error = ERROR_OK;
  if (handle == 0) {
    if (!SetDefaultMidiFonts(fonts, count, &error)) return Fail(error, false);
    SetError(ERROR_OK);
    return true;
  }
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  std::shared_ptr<Source> source;
  {
    std::lock_guard lock(c->mutex);
    source = c->source;
  }
  // Outside the channel's lock: loading fonts takes a while, and the stream guards itself.
  auto* midi = dynamic_cast<MidiSource*>(source.get());
  if (!midi) return Fail(ERROR_ILLTYPE, false);
  if (!midi->SetFonts(fonts, count, &error)) return Fail(error, false);
  SetError(ERROR_OK);
  return true;
}

}  // namespace audio

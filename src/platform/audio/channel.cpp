// The channel operations of the public API: transport, positions, data, attributes, tags,
// chapters, syncs, DSP procedures and effects on a stream's channel.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "config.h"
#include "core.h"
#include "join_source.h"

namespace audio {
namespace detail {
namespace {

// Samples are 32-bit float when SAMPLE_FLOAT is set and 16-bit integer otherwise; every byte count
// in this file is built on this value.
int BytesPerSample(const Channel& c) { return (c.flags & SAMPLE_FLOAT) ? 4 : 2; }
// Bytes per frame are bytes per sample times channels: a stereo float channel has 8, and a stereo
// 16-bit one has 4.
std::int64_t BytesPerFrame(const Channel& c) {
  return static_cast<std::int64_t>(BytesPerSample(c)) * c.format.channels;
}

// The source position of what is heard (or, before anything was rendered, of what will be).
double HeardFrame(Channel& c) {
  {
    std::lock_guard bl(c.buffer_mutex);
    // Once anything has been rendered, flushed or written, the buffer's segments map the next
    // device frame back to a source position, and that mapping is the answer.
    if (!c.segments.empty() || c.written > 0 || c.flush_position > 0) return c.HeardPosition();
  }
  // buffer_mutex is released before c.mutex is tried, which keeps the lock order c.mutex before
  // buffer_mutex. Because c.mutex is recursive, a caller that already holds it (SeekChannel)
  // always gets it here.
  std::unique_lock lock(c.mutex, std::defer_lock);
  if (!lock.try_lock()) {
    // Another thread holds the channel for long (a seek waiting on the network): what the
    // buffer says is the best answer that does not wait.
    std::lock_guard bl(c.buffer_mutex);
    return c.HeardPosition();
  }
  // With nothing rendered yet, the source's own read position is the next frame to be heard; a
  // channel without a source reports 0.
  return c.source ? static_cast<double>(c.source->PositionFrames()) : 0.0;
}

// The part of a tempo stream being heard; a stream without parts is one part from frame 0.
JoinSource::Span HeardPart(Channel& c) {
  // An empty Span has base 0 and no source, so callers fall back to the channel's source and the
  // frame they were given.
  if (!c.parts) return {};
  return c.parts->SpanAt(HeardFrame(c));
}

// Seeks a channel's source to `frame` of the part being heard (of the source, for a stream
// without parts) and resets its playback state. Caller holds c.mutex.
bool SeekChannel(Channel& c, std::int64_t frame, int* error) {
  // The comma expression stores ERROR_HANDLE and then returns false.
  if (!c.source) return *error = ERROR_HANDLE, false;
  const JoinSource::Span part = HeardPart(c);
  // `frame` is in the file's frames: the part (or the source) may deliver fewer (skipping silence).
  const Source& own = part.source ? *part.source : *c.source;
  // FrameOfFile maps a file frame to the part's delivered frames, which can be fewer when silence
  // is skipped. The result is rounded to the nearest whole frame before the part's base is added.
  const auto local =
      static_cast<std::int64_t>(std::llround(own.FrameOfFile(static_cast<double>(frame))));
  if (!c.source->Seek(part.base + local, error)) return false;
  // Both end flags are cleared so the END sync can be raised again and the mixer renders from the
  // new position.
  c.end_sent = false;
  c.source_ended = false;
  {
    std::lock_guard lock(c.buffer_mutex);
    // The flush uses the position the source actually reached, not the one asked for, so
    // HeardPosition reports where reading really resumed.
    c.FlushBuffer(static_cast<double>(c.source->PositionFrames()));
    // Parts that reading already passed into are still to be heard (a seek to the very end of
    // the part heard lands on the next one's start).
    if (c.parts) {
      // Each later join is queued again, so the device still raises SYNC_JOIN when playback
      // crosses into those parts.
      for (const JoinSource::JoinPoint& j : c.parts->JoinsAfter(part.index)) {
        c.joins.push_back({j.base, j.handle});
      }
    }
  }
  // Every effect in the chain is reset after a seek. DSP procedures are not told about it.
  for (ChainEntry& e : c.chain) {
    if (e.effect) e.effect->Reset();
  }
  return true;
}

}  // namespace
}  // namespace detail

using namespace detail;

// ==== Transport ==================================================================================

bool ChannelPlay(HCHANNEL handle, bool restart) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (c->decode) return Fail(ERROR_DECODE, false);
  if (!OutputRunning()) return Fail(ERROR_START, false);
  {
    std::lock_guard lock(c->mutex);
    bool at_end = false;
    {
      std::lock_guard bl(c->buffer_mutex);
      // A played channel is at its end only when the source has ended and the device has drained
      // the buffer. Such a channel is rewound even without restart.
      at_end = c->source_ended && c->Buffered() == 0;
    }
    if (restart || at_end) {
      int error = ERROR_OK;
      // A failed rewind is reported only when a restart was asked for; otherwise the channel is
      // set to playing anyway.
      if (!SeekChannel(*c, 0, &error) && restart) return Fail(error, false);
    }
    c->state = ACTIVE_PLAYING;
  }
  // Prefilling runs after c->mutex is released, and the channel is then handed to the mixer's
  // playing set.
  PrefillChannel(*c);
  AddPlaying(c);
  SetError(ERROR_OK);
  return true;
}

bool ChannelPause(HCHANNEL handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (c->decode) return Fail(ERROR_DECODE, false);
  DWORD expected = ACTIVE_PLAYING;
  // Only a playing channel can be paused. On failure, `expected` holds the actual state, which
  // picks ERROR_ALREADY for a paused channel and ERROR_NOPLAY for any other state.
  if (!c->state.compare_exchange_strong(expected, ACTIVE_PAUSED)) {
    return Fail(expected == ACTIVE_PAUSED ? ERROR_ALREADY : ERROR_NOPLAY, false);
  }
  SetError(ERROR_OK);
  return true;
}

bool ChannelStop(HCHANNEL handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (c->decode) return Fail(ERROR_DECODE, false);
  // The state is atomic, so stopping needs no channel lock. The buffer is left as it is, so a
  // later play without restart resumes from where it stopped.
  c->state = ACTIVE_STOPPED;
  RemovePlaying(c);
  SetError(ERROR_OK);
  return true;
}

DWORD ChannelIsActive(HCHANNEL handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return ACTIVE_STOPPED;
  SetError(ERROR_OK);
  if (c->decode) {
    std::lock_guard lock(c->mutex);
    // A decoding channel has no play state of its own. It counts as playing until its END was
    // raised or its position reaches a known length; a negative length means unknown and skips
    // that test.
    if (!c->source || c->end_sent) return ACTIVE_STOPPED;
    std::int64_t len = c->source->LengthFrames();
    if (len >= 0 && c->source->PositionFrames() >= len) return ACTIVE_STOPPED;
    return ACTIVE_PLAYING;
  }
  DWORD s = c->state;
  // The stalled flag is reported only while the state is PLAYING.
  if (s == ACTIVE_PLAYING && c->stalled) return ACTIVE_STALLED;
  return s;
}

bool ChannelGetInfo(HCHANNEL handle, ChannelInfo* info) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (!info) return Fail(ERROR_ILLPARAM, false);
  std::lock_guard lock(c->mutex);
  info->freq = static_cast<DWORD>(c->format.rate);
  info->chans = static_cast<DWORD>(c->format.channels);
  // Only these four flag bits are exposed to the caller.
  info->flags = c->flags & (SAMPLE_FLOAT | STREAM_DECODE | STREAM_BLOCK | STREAM_STATUS);
  info->ctype = c->source ? c->source->ChannelType() : CTYPE_STREAM;
  info->origres = c->source ? c->source->OriginalResolution() : 0;
  SetError(ERROR_OK);
  return true;
}

// ==== Positions =================================================================================

QWORD ChannelGetLength(HCHANNEL handle, DWORD mode) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return static_cast<QWORD>(-1);
  // Only byte positions are supported; any other mode fails with ERROR_NOTAVAIL.
  if (mode != POS_BYTE) return Fail(ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  std::int64_t frames;
  if (c->parts) {
    const JoinSource::Span part = HeardPart(*c);
    // A tempo stream reports the length of the part being heard, converted to file frames when the
    // part has its own source.
    frames = part.length;
    if (frames >= 0 && part.source)
      frames = std::llround(part.source->FileFrameOf(static_cast<double>(frames)));
  } else {
    std::lock_guard lock(c->mutex);
    frames = c->source ? c->source->LengthFrames() : -1;
    // The source length is converted to file frames. For example, 44100 file frames of stereo
    // 16-bit give 176400 bytes.
    if (frames >= 0) frames = std::llround(c->source->FileFrameOf(static_cast<double>(frames)));
  }
  if (frames < 0) return Fail(ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  SetError(ERROR_OK);
  return static_cast<QWORD>(frames * BytesPerFrame(*c));
}

QWORD ChannelGetPosition(HCHANNEL handle, DWORD mode) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return static_cast<QWORD>(-1);
  if (mode != POS_BYTE) return Fail(ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  double frames;
  // A decoding channel is positioned where its source has read, because nothing is buffered for a
  // device.
  if (c->decode) {
    std::lock_guard lock(c->mutex);
    frames = c->source ? static_cast<double>(c->source->PositionFrames()) : 0.0;
    if (!c->parts && c->source) frames = c->source->FileFrameOf(frames);
  } else {
    bool rendered;
    {
      std::lock_guard bl(c->buffer_mutex);
      rendered = !c->segments.empty() || c->written > 0 || c->flush_position > 0;
      frames = c->HeardPosition();
    }
    // Until something is rendered, HeardPosition is meaningless, so the source position is read
    // under c->mutex.
    if (!rendered) {
      std::lock_guard lock(c->mutex);
      frames = c->source ? static_cast<double>(c->source->PositionFrames()) : 0.0;
    }
  }
  if (c->parts) {
    // The part's own frames are its file's (a part may skip silence). A played stream counts
    // from the start of the part heard; a decoding one from the first part's start.
    const JoinSource::Span part = c->parts->SpanAt(frames);
    // Example: at frame 150000 in a part whose base is 100000, the part-local position is 50000
    // before the file conversion. Positions before the base clamp to 0.
    frames = std::max(0.0, frames - static_cast<double>(part.base));
    if (part.source) frames = part.source->FileFrameOf(frames);
    // Adding the base back makes a decoding tempo stream count from the first part's start.
    if (c->decode) frames += static_cast<double>(part.base);
  }
  SetError(ERROR_OK);
  return static_cast<QWORD>(std::llround(frames)) * static_cast<QWORD>(BytesPerFrame(*c));
}

bool ChannelSetPosition(HCHANNEL handle, QWORD pos, DWORD mode) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  // POS_FLUSH is accepted alongside POS_BYTE; the seek flushes the buffer in either case.
  if ((mode & ~POS_FLUSH) != POS_BYTE) return Fail(ERROR_NOTAVAIL, false);
  int error = ERROR_OK;
  {
    std::lock_guard lock(c->mutex);
    // The byte position is truncated to whole frames: byte 1001 on a stereo 16-bit channel is
    // frame 250.
    std::int64_t frame = static_cast<std::int64_t>(pos / static_cast<QWORD>(BytesPerFrame(*c)));
    // A seek that fails without setting an error code is reported as ERROR_POSITION.
    if (!SeekChannel(*c, frame, &error)) return Fail(error ? error : ERROR_POSITION, false);
  }
  // A playing channel is rendered ahead again at once, because the seek emptied its buffer.
  if (!c->decode && c->state == ACTIVE_PLAYING) PrefillChannel(*c);
  SetError(ERROR_OK);
  return true;
}

double ChannelBytes2Seconds(HCHANNEL handle, QWORD bytes) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return -1.0;
  // The all-ones value that other calls return on failure is rejected as input.
  if (bytes == static_cast<QWORD>(-1)) return Fail(ERROR_ILLPARAM, -1.0);
  SetError(ERROR_OK);
  // The conversion uses the format rate, not ATTRIB_FREQ: 176400 bytes of stereo 16-bit at 44100
  // Hz give 1.0 second.
  return static_cast<double>(bytes) / static_cast<double>(BytesPerFrame(*c)) / c->format.rate;
}

QWORD ChannelSeconds2Bytes(HCHANNEL handle, double seconds) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return static_cast<QWORD>(-1);
  // Written as a negation so that NaN is rejected along with negative values.
  if (!(seconds >= 0)) return Fail(ERROR_ILLPARAM, static_cast<QWORD>(-1));
  SetError(ERROR_OK);
  // The frame count is truncated, so the byte count is always a whole number of frames.
  auto frames = static_cast<QWORD>(seconds * c->format.rate);
  return frames * static_cast<QWORD>(BytesPerFrame(*c));
}

// ==== Data ======================================================================================

DWORD ChannelGetData(HCHANNEL handle, void* buffer, DWORD length) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return static_cast<DWORD>(-1);
  // The DATA_FLOAT bit travels inside `length`. A float channel always yields floats, and is never
  // converted to 16-bit.
  const bool want_float = (length & DATA_FLOAT) || (c->flags & SAMPLE_FLOAT);
  length &= ~DATA_FLOAT;
  const int out_size = want_float ? 4 : 2;
  const int ch = c->format.channels;
  // A length that is not a whole number of output frames is rounded down to whole frames.
  const int frames = static_cast<int>(length / static_cast<DWORD>(out_size * ch));
  if (!c->decode) {
    // A played channel: a copy of what is about to be heard, nothing consumed.
    std::lock_guard bl(c->buffer_mutex);
    std::int64_t avail = c->Buffered();
    // DATA_AVAILABLE is answered in the channel's own sample size, not the requested output size.
    if (length == DATA_AVAILABLE) return static_cast<DWORD>(avail * BytesPerFrame(*c));
    int n = static_cast<int>(std::min<std::int64_t>(frames, avail));
    for (int i = 0; i < n * ch; ++i) {
      // `read` may be fractional and is truncated. Example: with read 10.5, 8 ring frames and 2
      // channels, sample 0 comes from ((10 % 8) * 2) = index 4.
      std::int64_t idx = ((static_cast<std::int64_t>(c->read) + i / ch) % c->ring_frames) * ch + i % ch;
      float v = c->ring[idx];
      if (want_float) {
        static_cast<float*>(buffer)[i] = v;
      } else {
        static_cast<std::int16_t*>(buffer)[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
      }
    }
    SetError(ERROR_OK);
    return static_cast<DWORD>(n * out_size * ch);
  }
  // From a DSP or stream procedure (a render) nothing may wait: not for the channel's lock (a
  // seek on it may be waiting for a server), not for network data. Nothing ready gives 0.
  const bool may_wait = !RenderingOnThisThread();
  // On a rendering thread the lock is only tried; if another thread holds it, the call returns 0
  // bytes with no error instead of waiting.
  std::unique_lock lock(c->mutex, std::defer_lock);
  if (may_wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    SetError(ERROR_OK);
    return 0;
  }
  if (!c->source) return Fail(ERROR_HANDLE, static_cast<DWORD>(-1));
  if (frames <= 0) return Fail(ERROR_ILLPARAM, static_cast<DWORD>(-1));
  float* out = want_float ? static_cast<float*>(buffer) : nullptr;
  std::vector<float> tmp;
  if (!out) {
    // 16-bit output is first pulled as floats into a temporary buffer and converted afterwards.
    tmp.resize(static_cast<size_t>(frames) * ch);
    out = tmp.data();
  }
  int got = 0;
  bool ended = false;
  while (got < frames && !ended) {
    // PullFrames runs the DSP chain and decode-time syncs. The loop repeats until the request is
    // full or the source ends.
    ReadResult r = PullFrames(*c, out + static_cast<size_t>(got) * ch, frames - got, may_wait);
    got += r.frames;
    ended = r.ended;
    if (r.frames == 0 && !r.ended) break;  // a network stream with nothing (yet, or in time)
  }
  if (!want_float) {
    auto* pcm = static_cast<std::int16_t*>(buffer);
    for (int i = 0; i < got * ch; ++i) {
      pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(out[i], -1.0f, 1.0f) * 32767.0f));
    }
  }
  // Getting nothing is an error only when the source has ended or the call was allowed to wait. On
  // a rendering thread, nothing ready returns 0.
  if (got == 0 && (ended || may_wait)) {
    return Fail(ended ? ERROR_ENDED : ERROR_TIMEOUT, static_cast<DWORD>(-1));
  }
  SetError(ERROR_OK);
  return static_cast<DWORD>(got * out_size * ch);
}

// ==== Attributes ================================================================================

bool ChannelSetAttribute(HCHANNEL handle, DWORD attrib, float value) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (std::isnan(value)) return Fail(ERROR_ILLPARAM, false);
  switch (attrib) {
    case ATTRIB_FREQ:
      // Zero or below means "use the format rate", as ChannelGetAttribute shows. Other values
      // clamp to 100–768000, so 50 becomes 100.
      c->freq = value <= 0 ? 0.0f : std::clamp(value, 100.0f, 768000.0f);
      break;
    case ATTRIB_VOL: c->volume = std::max(0.0f, value); break;
    case ATTRIB_PAN: c->pan = std::clamp(value, -1.0f, 1.0f); break;
    // A negative value becomes 0, so once this attribute is set the CONFIG_BUFFER default no
    // longer applies.
    case ATTRIB_BUFFER: c->buffer_seconds = std::max(0.0f, value); break;
    case ATTRIB_BITRATE:
    case ATTRIB_VBR: return Fail(ERROR_ILLTYPE, false);  // read-only
    default: {
      std::lock_guard lock(c->mutex);
      // Any other attribute goes to the source under c->mutex; a source that rejects it gives
      // ERROR_ILLTYPE.
      if (!c->source || !c->source->SetAttribute(attrib, value)) return Fail(ERROR_ILLTYPE, false);
    }
  }
  SetError(ERROR_OK);
  return true;
}

bool ChannelGetAttribute(HCHANNEL handle, DWORD attrib, float* value) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  if (!value) return Fail(ERROR_ILLPARAM, false);
  switch (attrib) {
    case ATTRIB_FREQ: *value = c->freq > 0 ? c->freq.load() : static_cast<float>(c->format.rate); break;
    case ATTRIB_VOL: *value = c->volume; break;
    case ATTRIB_PAN: *value = c->pan; break;
    case ATTRIB_BUFFER:
      *value = c->buffer_seconds >= 0 ? c->buffer_seconds.load() : Config().buffer_ms / 1000.0f;
      break;
    default: {
      std::lock_guard lock(c->mutex);
      if (!c->source) return Fail(ERROR_HANDLE, false);
      if (attrib == ATTRIB_BITRATE) {
        *value = c->source->Bitrate();
      } else if (attrib == ATTRIB_VBR) {
        *value = c->source->VariableBitrate() ? 1.0f : 0.0f;
      } else if (!c->source->GetAttribute(attrib, value)) {
        return Fail(ERROR_ILLTYPE, false);
      }
    }
  }
  SetError(ERROR_OK);
  return true;
}

std::vector<char> ChannelGetTags(HCHANNEL handle, DWORD tags) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return {};
  std::shared_ptr<Source> source;
  {
    std::lock_guard lock(c->mutex);
    // The source is copied out under the lock and queried after the lock is released. The
    // shared_ptr keeps the source alive, and the call does not wait behind a seek that holds
    // c->mutex.
    source = c->source;
  }
  std::vector<char> block = source ? source->Tags(tags) : std::vector<char>{};
  // An empty block counts as "no such tags" and sets ERROR_NOTAVAIL.
  SetError(block.empty() ? ERROR_NOTAVAIL : ERROR_OK);
  return block;
}

std::vector<ChapterMark> ChannelGetChapters(HCHANNEL handle) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return {};
  std::shared_ptr<Source> source;
  {
    std::lock_guard lock(c->mutex);
    source = c->source;
  }
  std::vector<ChapterMark> chapters = source ? source->Chapters() : std::vector<ChapterMark>{};
  SetError(chapters.empty() ? ERROR_NOTAVAIL : ERROR_OK);
  return chapters;
}

// ==== Syncs, DSP and effects ====================================================================

HSYNC ChannelSetSync(HCHANNEL handle, DWORD type, QWORD param, SYNCPROC proc, void* user) {
  (void)param;  // none of the sync types offered takes a parameter
  ChannelPtr c = GetChannel(handle);
  if (!c) return 0;
  if (!proc) return Fail(ERROR_ILLPARAM, HSYNC{0});
  SyncEntry s;
  // The MIXTIME and ONETIME flags are stripped before the type check, so only the five listed base
  // types are accepted.
  s.type = type & ~(SYNC_MIXTIME | SYNC_ONETIME);
  if (s.type != SYNC_END && s.type != SYNC_META && s.type != SYNC_DOWNLOAD &&
      s.type != SYNC_RECONNECT && s.type != SYNC_JOIN) {
    return Fail(ERROR_ILLTYPE, HSYNC{0});
  }
  s.onetime = (type & SYNC_ONETIME) != 0;
  s.mixtime = (type & SYNC_MIXTIME) != 0;
  s.proc = proc;
  s.user = user;
  s.handle = NewHandle();
  {
    std::lock_guard lock(c->sync_mutex);
    c->syncs.push_back(s);
  }
  // The owner is recorded so that the sync handle can later be traced back to this channel.
  RememberOwner(s.handle, handle);
  SetError(ERROR_OK);
  return s.handle;
}

bool ChannelRemoveSync(HCHANNEL handle, HSYNC sync) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  std::lock_guard lock(c->sync_mutex);
  // The search and the erase happen under sync_mutex, so the sync thread cannot take this entry
  // halfway through.
  auto it = std::find_if(c->syncs.begin(), c->syncs.end(), [&](auto& s) { return s.handle == sync; });
  if (it == c->syncs.end()) return Fail(ERROR_HANDLE, false);
  c->syncs.erase(it);
  ForgetOwner(sync);
  SetError(ERROR_OK);
  return true;
}

namespace {
// Inserts after every entry of the same or a higher priority: equal priorities run in the order
// they were set.
Handle AddToChain(const ChannelPtr& c, ChainEntry entry) {
  entry.handle = NewHandle();
  Handle h = entry.handle;
  {
    std::lock_guard lock(c->mutex);
    // The new entry goes before the first entry of lower priority. Example: with [5, 3, 3, 1], a
    // new 3 lands after both 3s and before the 1.
    auto pos = std::find_if(c->chain.begin(), c->chain.end(), [&](const ChainEntry& e) {
      return e.priority < entry.priority;
    });
    c->chain.insert(pos, std::move(entry));
  }
  RememberOwner(h, c->handle);
  return h;
}

bool RemoveFromChain(HCHANNEL handle, Handle item, bool want_effect) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return false;
  std::unique_ptr<Effect> doomed;
  {
    std::lock_guard lock(c->mutex);
    auto it = std::find_if(c->chain.begin(), c->chain.end(), [&](const ChainEntry& e) {
      // The effect test keeps the two kinds apart: an HFX passed to ChannelRemoveDSP is not found,
      // and neither is an HDSP passed to ChannelRemoveFX.
      return e.handle == item && (e.effect != nullptr) == want_effect;
    });
    if (it == c->chain.end()) return Fail(ERROR_HANDLE, false);
    // The effect is moved out so that it is destroyed when the function returns, after c->mutex
    // has been released.
    doomed = std::move(it->effect);
    c->chain.erase(it);
  }
  ForgetOwner(item);
  SetError(ERROR_OK);
  return true;
}
}  // namespace

HDSP ChannelSetDSP(HCHANNEL handle, DSPPROC proc, void* user, int priority) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return 0;
  if (!proc) return Fail(ERROR_ILLPARAM, HDSP{0});
  ChainEntry e;
  e.proc = proc;
  e.user = user;
  e.priority = priority;
  SetError(ERROR_OK);
  return AddToChain(c, std::move(e));
}

bool ChannelRemoveDSP(HCHANNEL handle, HDSP dsp) { return RemoveFromChain(handle, dsp, false); }

HFX ChannelSetFX(HCHANNEL handle, DWORD type, int priority) {
  ChannelPtr c = GetChannel(handle);
  if (!c) return 0;
  // The effect is built for the channel's format rate and channel count; an unknown type yields
  // null.
  std::unique_ptr<Effect> effect = CreateEffect(type, static_cast<int>(c->format.rate), c->format.channels);
  if (!effect) return Fail(ERROR_ILLTYPE, HFX{0});
  ChainEntry e;
  e.effect = std::move(effect);
  e.priority = priority;
  SetError(ERROR_OK);
  return AddToChain(c, std::move(e));
}

bool ChannelRemoveFX(HCHANNEL handle, HFX fx) { return RemoveFromChain(handle, fx, true); }

namespace {
template <typename F>
bool WithEffect(HFX fx, F&& f) {
  // The channel is found from the effect handle alone, through the owner record that AddToChain
  // made.
  ChannelPtr c = FindChannelOwning(fx);
  if (!c) return Fail(ERROR_HANDLE, false);
  std::lock_guard lock(c->mutex);
  for (ChainEntry& e : c->chain) {
    if (e.handle == fx && e.effect) {
      // The handle is found but its parameters are rejected, which fails with ERROR_ILLPARAM. A
      // handle that names a DSP entry fails with ERROR_HANDLE.
      if (!f(*e.effect)) return Fail(ERROR_ILLPARAM, false);
      SetError(ERROR_OK);
      return true;
    }
  }
  return Fail(ERROR_HANDLE, false);
}
}  // namespace

bool FXSetParameters(HFX fx, const void* params) {
  // A null parameter block is rejected before any lookup.
  if (!params) return Fail(ERROR_ILLPARAM, false);
  return WithEffect(fx, [&](Effect& e) { return e.SetParameters(params); });
}

bool FXGetParameters(HFX fx, void* params) {
  if (!params) return Fail(ERROR_ILLPARAM, false);
  return WithEffect(fx, [&](Effect& e) { return e.GetParameters(params); });
}

}  // namespace audio

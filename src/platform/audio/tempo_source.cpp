// The tempo stream: a Source that runs a decoding Source through a tempo engine (SoundTouch,
// behind the TempoEngine seam) to change tempo, pitch and rate, passing the source through
// untouched when nothing is changed. This file holds the stream itself: settings, the choice of
// path, and reading and seeking. Its parts: tempo_splice.cpp (raw history, splices, crossfade),
// tempo_pipeline.cpp (feeding the engine and the position bookkeeping), tempo_tuning.h (every
// tuning constant, with what it does to the sound).
//
// Paths. The stream renders through one of three paths, chosen from the settings:
// - Bypass: tempo 0, pitch 0 and the source's own rate (or any combination whose tempo × rate
//   and pitch × rate are both exactly 1). The source's frames are handed through unchanged:
//   bit-exact, no latency.
// - Engine: the engine does tempo, pitch and rate, with its own anti-alias options. SoundTouch
//   alone clicks when its effective rate (pitch × rate) reaches or crosses 1.0, because it then
//   reorders its two stages (measured on a 0.5 sine at 1 kHz, pitch -1 to +1 semitone: a
//   second-difference spike of 0.86 where the sine's own is 0.011). Such a change is therefore
//   taken as a splice (below), never handed to the running engine.
// - Fixed order (ATTRIB_TEMPO_OPTION_PREVENT_CLICK): the engine only stretches time (by
//   tempo / pitch, its own rate left at exactly 1), then our band-limited resampler transposes by
//   pitch × rate. The stages never reorder, so no setting change clicks, and the transposition is
//   flat (within 0.01 dB to 18 kHz; SoundTouch's own loses 0.4 dB at 10 kHz, 1.8 dB at 16 kHz).
//   The anti-alias options do not apply here, as in SoundTouch's own click-free build.
//
// Changing path (identity <-> processing, PREVENT_CLICK toggled, an option changed while
// processing) is a splice, never a flush: every frame read from the source is also kept in a
// ring of raw history. The splice takes the next 8 ms of the old path's output, restarts the new
// path at the source frame that output stands for (replaying the raw frames from the ring, so
// nothing read is lost and nothing is read twice), and crossfades the old output into the new.
// Leaving a tempo-only path, the splice point is found by matching the old output against the
// raw history, so the crossfade joins identical sound; entering processing from bypass it is
// exact. Leaving a pitch-shifted path the splice point is the position estimate below, which
// may repeat or skip up to a few tens of milliseconds (SoundTouch's own sequence granularity).
// Tempo, pitch and rate changes within a path go to the running processors directly.
//
// Positions: PositionFrames() is the source frame whose sound the next Read delivers: the
// source frames fed minus what is still inside the engine (and the resampler). It is kept as
// exact bookkeeping - every output frame accounts for tempo × rate source frames, the measure
// SoundTouch sizes its output by - rather than from the engine's buffer counts, which miss the
// look-ahead inside its stages. The sound itself strays around it: WSOLA copies each sequence at
// speed 1, so at +100 % the delivered sound trails the position by about 20 ms on average
// (10 to 30 ms), at -50 % it leads by about as much.
//
// End of the source: the input is pushed out with silence until the engine has produced as many
// frames as the input fed calls for (as SoundTouch's flush does, but without allocating); then
// Read reports the end. A source that returns no frames without ending (a network stall) makes
// Read return what is ready, possibly nothing, not ended.
//
// Threads: Read, Seek and PositionFrames run on the channel's reader thread (serialised by the
// channel). SetAttribute/GetAttribute may come from any thread: they only touch the wanted
// settings under settings_mutex_; the reader applies them at its next Read. Nothing is
// allocated per Read once the engine's buffers have grown, except inside the engine when an
// option changes. Exceptions from the engine (out of memory) end the stream.
#include "tempo_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "tempo_pipeline.h"
#include "tempo_splice.h"
#include "tempo_tuning.h"

namespace audio::detail {
namespace {

// Accepted ranges of the attributes.
constexpr float kTempoMin = -95.0f, kTempoMax = 5000.0f;      // percent
constexpr float kPitchMin = -60.0f, kPitchMax = 60.0f;        // semitones
constexpr double kFreqMinFactor = 0.05, kFreqMaxFactor = 51;  // of the source rate, as tempo
constexpr float kAaLengthMin = 8.0f, kAaLengthMax = 128.0f;   // taps, multiple of 8
constexpr float kMsMax = 1000.0f;                             // sequence, seek window, overlap

struct Settings {
  float tempo = 0.0f;  // percent
  float pitch = 0.0f;  // semitones
  float freq = 0.0f;   // Hz the source is read at; 0 = its own rate
  bool prevent_click = false;
  TempoOptions options;
};

Factors FactorsOf(const Settings& s, int source_rate) {
  Factors f;
  f.tempo = 1.0 + s.tempo / 100.0;
  f.pitch = std::exp2(s.pitch / 12.0);
  f.rate = s.freq > 0.0f ? s.freq / source_rate : 1.0;
  return f;
}

enum class Path { Bypass, Engine, FixedOrder };

class TempoSource final : public Source {
 public:
  TempoSource(std::shared_ptr<Source> source, std::unique_ptr<TempoEngine> engine);

  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override;
  std::int64_t LengthFrames() const override { return source_->LengthFrames(); }
  std::int64_t PositionFrames() const override;
  bool Seek(std::int64_t frame, int* error) override;

  std::vector<char> Tags(DWORD kind) const override { return source_->Tags(kind); }
  float Bitrate() const override { return source_->Bitrate(); }
  bool VariableBitrate() const override { return source_->VariableBitrate(); }
  DWORD ChannelType() const override { return CTYPE_STREAM_TEMPO; }
  DWORD OriginalResolution() const override { return source_->OriginalResolution(); }
  std::vector<ChapterMark> Chapters() const override { return source_->Chapters(); }
  bool SetAttribute(DWORD attrib, float value) override;
  bool GetAttribute(DWORD attrib, float* value) const override;
  std::uint64_t Downloaded() const override { return source_->Downloaded(); }
  std::int64_t DownloadTotal() const override { return source_->DownloadTotal(); }
  void SetEventSink(EventSink sink) override { source_->SetEventSink(std::move(sink)); }

 private:
  // Output of the current path, before any crossfade. *ended: the path has nothing more after
  // these frames; *stalled: the source has no data yet.
  int ProducePath(float* dst, int frames, bool wait, bool* ended, bool* stalled);
  int ProduceBypass(float* dst, int frames, bool wait, bool* ended, bool* stalled);

  // Settings and path changes.
  void MaybeApplySettings();
  void Restart(Path target, std::int64_t frame);
  void FinishSplice();
  std::int64_t CurrentPosition() const;
  ReadResult ReadImpl(float* out, int frames, bool wait);

  // ---- Immutable after construction ----
  std::shared_ptr<Source> source_;
  Format format_;
  int ch_ = 2;
  bool can_process_ = false;  // an engine takes the format

  // ---- Any thread, guarded by settings_mutex_ ----
  mutable std::mutex settings_mutex_;
  Settings wanted_;
  std::atomic<unsigned> settings_version_{0};

  // ---- Reader thread only (Read, Seek, PositionFrames; serialised by the channel) ----
  unsigned applied_version_ = 0;
  Settings applied_;  // settings the current (or, during a splice, the next) path uses
  Path path_ = Path::Bypass;
  Path target_ = Path::Bypass;  // the path a splice in progress leads to
  RawHistory history_;
  TempoPipeline pipeline_;
  Splicer splicer_;
  bool fresh_ = true;   // nothing delivered since creation or the last seek
  bool ended_ = false;  // the end was reported
  bool failed_ = false;
};

// The frames of raw history a stream keeps: enough for splices when it can process, a minimum
// otherwise (it only passes through).
int RingFrames(const Format& f, bool can_process) {
  const std::int64_t wanted = can_process ? std::llround(kRingSeconds * f.rate) : 0;
  return static_cast<int>(std::clamp<std::int64_t>(
      wanted, kPullFrames, std::max<std::int64_t>(kPullFrames, kMaxRingSamples / f.channels)));
}

int CrossfadeFrames(const Format& f) {
  return std::clamp(static_cast<int>(std::lround(kCrossfadeSeconds * f.rate)), 16, 8192);
}

// ================================================================================================
// Construction, attributes (any thread)

TempoSource::TempoSource(std::shared_ptr<Source> source, std::unique_ptr<TempoEngine> engine)
    : source_(std::move(source)),
      format_(source_->format()),
      ch_(format_.channels),
      can_process_(engine != nullptr),
      history_(*source_, ch_, RingFrames(format_, can_process_)),
      pipeline_(std::move(engine), ch_),
      splicer_(ch_, format_.rate, CrossfadeFrames(format_), can_process_) {
  wanted_.options = applied_.options = pipeline_.EngineDefaults();
}

bool TempoSource::SetAttribute(DWORD attrib, float value) {
  if (!std::isfinite(value)) return false;
  auto in = [value](float lo, float hi) { return value >= lo && value <= hi; };
  std::lock_guard<std::mutex> lock(settings_mutex_);
  Settings s = wanted_;
  switch (attrib) {
    case ATTRIB_TEMPO:
      if (!in(kTempoMin, kTempoMax)) return false;
      s.tempo = value;
      break;
    case ATTRIB_TEMPO_PITCH:
      if (!in(kPitchMin, kPitchMax)) return false;
      s.pitch = value;
      break;
    case ATTRIB_TEMPO_FREQ:
      if (value != 0.0f) {
        const double factor = value / format_.rate;
        if (factor < kFreqMinFactor || factor > kFreqMaxFactor) return false;
      }
      s.freq = value;
      break;
    case ATTRIB_TEMPO_OPTION_USE_AA_FILTER:
      s.options.aa_filter = value != 0.0f;
      break;
    case ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
      if (!in(kAaLengthMin, kAaLengthMax)) return false;
      // SoundTouch needs a multiple of 8 taps.
      s.options.aa_length = static_cast<int>(std::lround(value / 8.0f)) * 8;
      break;
    case ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
      s.options.quick_seek = value != 0.0f;
      break;
    case ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
      if (!in(0.0f, kMsMax)) return false;
      s.options.sequence_ms = static_cast<int>(std::lround(value));
      break;
    case ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
      if (!in(0.0f, kMsMax)) return false;
      s.options.seekwindow_ms = static_cast<int>(std::lround(value));
      break;
    case ATTRIB_TEMPO_OPTION_OVERLAP_MS:
      if (!in(0.0f, kMsMax)) return false;
      s.options.overlap_ms = static_cast<int>(std::lround(value));
      break;
    case ATTRIB_TEMPO_OPTION_PREVENT_CLICK:
      s.prevent_click = value != 0.0f;
      break;
    default:
      return false;
  }
  if (!can_process_ && !FactorsOf(s, format_.rate).Identity()) return false;
  wanted_ = s;
  settings_version_.fetch_add(1, std::memory_order_release);
  return true;
}

bool TempoSource::GetAttribute(DWORD attrib, float* value) const {
  if (!value) return false;
  std::lock_guard<std::mutex> lock(settings_mutex_);
  const Settings& s = wanted_;
  switch (attrib) {
    case ATTRIB_TEMPO:
      *value = s.tempo;
      return true;
    case ATTRIB_TEMPO_PITCH:
      *value = s.pitch;
      return true;
    case ATTRIB_TEMPO_FREQ:
      *value = s.freq > 0.0f ? s.freq : static_cast<float>(format_.rate);
      return true;
    case ATTRIB_TEMPO_OPTION_USE_AA_FILTER:
      *value = s.options.aa_filter ? 1.0f : 0.0f;
      return true;
    case ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
      *value = static_cast<float>(s.options.aa_length);
      return true;
    case ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
      *value = s.options.quick_seek ? 1.0f : 0.0f;
      return true;
    case ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
      *value = static_cast<float>(s.options.sequence_ms);
      return true;
    case ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
      *value = static_cast<float>(s.options.seekwindow_ms);
      return true;
    case ATTRIB_TEMPO_OPTION_OVERLAP_MS:
      *value = static_cast<float>(s.options.overlap_ms);
      return true;
    case ATTRIB_TEMPO_OPTION_PREVENT_CLICK:
      *value = s.prevent_click ? 1.0f : 0.0f;
      return true;
    default:
      return false;
  }
}

// ================================================================================================
// Reader thread: producing output

int TempoSource::ProducePath(float* dst, int frames, bool wait, bool* ended, bool* stalled) {
  *ended = *stalled = false;
  if (path_ == Path::Bypass) return ProduceBypass(dst, frames, wait, ended, stalled);
  return pipeline_.Produce(dst, frames, history_, wait, ended, stalled);
}

int TempoSource::ProduceBypass(float* dst, int frames, bool wait, bool* ended, bool* stalled) {
  int produced = 0;
  while (produced < frames) {
    const ReadResult r =
        history_.Next(dst + static_cast<std::size_t>(produced) * ch_, frames - produced, wait);
    produced += r.frames;
    if (r.frames == 0) {
      *stalled = !r.ended;
      break;
    }
  }
  *ended = history_.Exhausted();
  return produced;
}

// ================================================================================================
// Reader thread: settings, paths and splices

void TempoSource::MaybeApplySettings() {
  if (settings_version_.load(std::memory_order_acquire) == applied_version_) return;
  Settings s;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    s = wanted_;
    applied_version_ = settings_version_.load(std::memory_order_relaxed);
  }
  const Factors f = FactorsOf(s, format_.rate);
  const Path want = (f.Identity() || !can_process_)
                        ? Path::Bypass
                        : (s.prevent_click ? Path::FixedOrder : Path::Engine);
  const bool options_changed = !SameOptions(s.options, applied_.options, path_ == Path::Engine);
  // SoundTouch reorders its two stages when its effective rate (pitch x rate) reaches or leaves
  // 1.0 from above, and moving its buffers between them clicks: a splice restarts it instead.
  const bool reorders = path_ == Path::Engine && want == Path::Engine &&
                        (f.Transpose() > 1.0) != (FactorsOf(applied_, format_.rate).Transpose() > 1.0);
  if (want == path_ && (!(options_changed || reorders) || path_ == Path::Bypass)) {
    if (path_ != Path::Bypass) pipeline_.SetFactorsLive(f, FactorsOf(applied_, format_.rate).rate);
    applied_ = s;
    return;
  }
  // A new path (or new options for the engine while it runs): restart it, with a crossfade
  // unless nothing has been heard yet.
  applied_ = s;
  if (fresh_) {
    Restart(want, CurrentPosition());
    return;
  }
  target_ = want;
  splicer_.BeginCollect(static_cast<double>(CurrentPosition()));
}

// Starts `target` at source frame `frame`, which lies in the ring (or is the next raw frame).
void TempoSource::Restart(Path target, std::int64_t frame) {
  frame = history_.Rewind(frame);
  path_ = target;
  pipeline_.Reset(frame);
  if (!pipeline_.HasEngine() || target == Path::Bypass) return;
  pipeline_.Start(
      target == Path::FixedOrder ? TempoPipeline::Order::FixedOrder : TempoPipeline::Order::Engine,
      applied_.options, FactorsOf(applied_, format_.rate), history_, frame);
}

void TempoSource::FinishSplice() {
  std::int64_t frame = splicer_.EndCollect();
  // Leaving a tempo-only path, the old output is time-stretched source: match it.
  if (path_ != Path::Bypass && pipeline_.Transpose() == 1.0) {
    frame = splicer_.FindSplicePoint(history_, frame, pipeline_.Speed());
  }
  Restart(target_, frame);
  splicer_.StartCrossfade();
}

std::int64_t TempoSource::CurrentPosition() const {
  if (splicer_.Collecting()) return std::llround(splicer_.CollectPosition());
  const std::int64_t raw = history_.Cursor();
  if (path_ == Path::Bypass || ended_) return raw;
  return std::llround(std::min(pipeline_.Position(), static_cast<double>(raw)));
}

// ================================================================================================
// Reader thread: Source interface

std::int64_t TempoSource::PositionFrames() const { return CurrentPosition(); }

ReadResult TempoSource::ReadImpl(float* out, int frames, bool wait) {
  int produced = 0;
  bool ended = false;
  while (produced < frames) {
    if (!splicer_.Collecting() && !splicer_.Fading()) MaybeApplySettings();
    bool path_ended = false, stalled = false;
    if (splicer_.Collecting()) {
      const int n =
          ProducePath(splicer_.CollectTail(), splicer_.CollectRoom(), wait, &path_ended, &stalled);
      splicer_.Collected(n);
      if (splicer_.CollectRoom() == 0 || path_ended) {
        FinishSplice();
      } else if (stalled) {
        break;
      }
      continue;
    }
    float* dst = out + static_cast<std::size_t>(produced) * ch_;
    const int k = ProducePath(dst, frames - produced, wait, &path_ended, &stalled);
    if (k > 0) {
      splicer_.ApplyCrossfade(dst, k);
      produced += k;
      fresh_ = false;
    }
    if (path_ended) {
      ended = true;
      ended_ = true;
      splicer_.Cancel();
      break;
    }
    if (stalled) break;
  }
  return {produced, ended};
}

ReadResult TempoSource::Read(float* out, int frames, bool wait) {
  if (ended_ || failed_) return {0, true};
  if (!out || frames <= 0) return {0, false};
  try {
    return ReadImpl(out, frames, wait);
  } catch (...) {
    // The engine failed (out of memory): end the stream rather than play garbage.
    failed_ = true;
    return {0, true};
  }
}

bool TempoSource::Seek(std::int64_t frame, int* error) {
  int err = ERROR_POSITION;
  if (!source_->Seek(frame, &err)) {
    if (error) *error = err;
    return false;
  }
  try {
    const std::int64_t at = source_->PositionFrames();
    history_.Reset(at >= 0 ? at : frame);
    ended_ = failed_ = false;
    splicer_.Cancel();
    fresh_ = true;
    MaybeApplySettings();
    Restart(path_, history_.Cursor());
  } catch (...) {
    failed_ = true;
    if (error) *error = ERROR_MEM;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Source> MakeTempoSource(std::shared_ptr<Source> source,
                                        std::unique_ptr<TempoEngine> engine) {
  if (!source) return nullptr;
  const Format f = source->format();
  if (f.channels <= 0 || f.rate <= 0) return nullptr;
  try {
    return std::make_unique<TempoSource>(std::move(source), std::move(engine));
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<Source> MakeTempoSource(std::shared_ptr<Source> source) {
  if (!source) return nullptr;
  const Format f = source->format();
  if (f.channels <= 0 || f.rate <= 0) return nullptr;
  return MakeTempoSource(std::move(source), MakeSoundTouchEngine(f.rate, f.channels));
}

}  // namespace audio::detail

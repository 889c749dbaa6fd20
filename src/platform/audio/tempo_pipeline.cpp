// The tempo stream's processing pipeline: feeding the engine, taking its output (through the
// resampler in the fixed order), keeping the source position of every output frame, and the
// tail at the source's end.
#include "tempo_pipeline.h"

#include <algorithm>

#include "tempo_splice.h"
#include "tempo_tuning.h"

namespace audio::detail {

// The anti-alias fields count only when `with_aa` is set; the stream passes true only while it
// runs the Engine path, so under fixed order a change of those two fields alone compares equal.
bool SameOptions(const TempoOptions& a, const TempoOptions& b, bool with_aa) {
  return (!with_aa || (a.aa_filter == b.aa_filter && a.aa_length == b.aa_length)) &&
         a.quick_seek == b.quick_seek && a.sequence_ms == b.sequence_ms &&
         a.seekwindow_ms == b.seekwindow_ms && a.overlap_ms == b.overlap_ms;
}

TempoPipeline::TempoPipeline(std::unique_ptr<TempoEngine> engine, int channels)
    : engine_(std::move(engine)), ch_(channels), pull_frames_(kPullFrames) {
  // Without an engine, no buffers or resampler are made. Reset checks for this, while Start,
  // SetFactorsLive and Produce use engine_ and resampler_ directly, so they belong to pipelines
  // with an engine.
  if (!engine_) return;  // passes through only: needs no buffers
  engine_options_ = EngineDefaults();
  // Sized for kMaxPullFrames because UpdatePullSize clamps pull_frames_ to at most that. A Next
  // into pull_ therefore always fits, and so does priming, which uses up to kPullFrames.
  pull_.assign(static_cast<std::size_t>(kMaxPullFrames) * ch_, 0.0f);
  prime_out_.assign(static_cast<std::size_t>(kPullFrames) * ch_, 0.0f);
  stage_.assign(static_cast<std::size_t>(kStageFrames) * ch_, 0.0f);
  resampler_ = std::make_unique<Resampler>(ch_);
}

TempoOptions TempoPipeline::EngineDefaults() const {
  TempoOptions d;
  if (!engine_) return d;
  // An option the engine does not report keeps the TempoOptions default.
  auto get = [&](DWORD option, int fallback) {
    int v = fallback;
    return engine_->GetOption(option, &v) ? v : fallback;
  };
  d.aa_filter = get(ATTRIB_TEMPO_OPTION_USE_AA_FILTER, d.aa_filter) != 0;
  d.aa_length = get(ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, d.aa_length);
  d.quick_seek = get(ATTRIB_TEMPO_OPTION_USE_QUICKALGO, d.quick_seek) != 0;
  d.sequence_ms = get(ATTRIB_TEMPO_OPTION_SEQUENCE_MS, d.sequence_ms);
  d.seekwindow_ms = get(ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, d.seekwindow_ms);
  d.overlap_ms = get(ATTRIB_TEMPO_OPTION_OVERLAP_MS, d.overlap_ms);
  return d;
}

// ================================================================================================
// Restarts and factors

void TempoPipeline::Reset(std::int64_t frame) {
  flushing_ = false;
  stage_count_ = stage_pos_ = 0;
  // The counters restart at zero so that a later end tail is measured only against input fed after
  // this restart.
  out_pos_ = static_cast<double>(frame);
  expected_out_ = 0.0;
  got_out_ = 0;
  old_speed_frames_ = 0.0;
  if (!engine_) return;
  engine_->Clear();
  resampler_->Reset();
}

void TempoPipeline::Start(Order order, const TempoOptions& options, const Factors& f,
                          const RawHistory& history, std::int64_t frame) {
  order_ = order;
  ApplyOptions(options);
  ConfigureRates(f);
  if (order == Order::FixedOrder) {
    // The resampler's history is the raw sound just before the restart point: the engine starts
    // with a verbatim copy of its input, so the transposed output continues seamlessly.
    const int prime =
        static_cast<int>(std::min<std::int64_t>(kPullFrames, frame - history.Start()));
    if (prime > 0) {
      history.Copy(frame - prime, pull_.data(), prime);
      int used = 0;
      // Only the resampler's state after this call matters; the frames written to prime_out_ are
      // dropped.
      resampler_->Process(pull_.data(), prime, &used, prime_out_.data(), prime, 1.0);
    }
  }
}

// Only options that differ from engine_options_ are sent. engine_options_ then records `o` whole,
// even where SetOption returned false.
void TempoPipeline::ApplyOptions(const TempoOptions& o) {
  const TempoOptions& now = engine_options_;
  const struct {
    DWORD option;
    int want, have;
  } options[] = {
      {ATTRIB_TEMPO_OPTION_USE_AA_FILTER, o.aa_filter, now.aa_filter},
      {ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, o.aa_length, now.aa_length},
      {ATTRIB_TEMPO_OPTION_USE_QUICKALGO, o.quick_seek, now.quick_seek},
      {ATTRIB_TEMPO_OPTION_SEQUENCE_MS, o.sequence_ms, now.sequence_ms},
      {ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, o.seekwindow_ms, now.seekwindow_ms},
      {ATTRIB_TEMPO_OPTION_OVERLAP_MS, o.overlap_ms, now.overlap_ms},
  };
  for (const auto& c : options) {
    if (c.want != c.have) engine_->SetOption(c.option, c.want);
  }
  engine_options_ = o;
}

// Sets up a freshly cleared pipeline for the factors.
void TempoPipeline::ConfigureRates(const Factors& f) {
  speed_ = f.Speed();
  transpose_ = f.Transpose();
  if (order_ == Order::Engine) {
    engine_->SetTempo(f.tempo);
    engine_->SetPitch(f.pitch);
    engine_->SetRate(f.rate);
  } else {
    // The engine stretches by tempo / pitch and the resampler transposes by pitch × rate. With
    // tempo 1.5, pitch 2 and rate 1, the engine tempo is 0.75, and 0.75 × 2 gives Speed 1.5.
    engine_->SetTempo(f.Speed() / f.Transpose());
    engine_->SetPitch(1.0);
    engine_->SetRate(1.0);
    resample_ratio_ = f.Transpose();
  }
  UpdatePullSize();
}

void TempoPipeline::SetFactorsLive(const Factors& f, double old_rate) {
  // Output already made but not yet taken stays at the old speed. Under fixed order, the
  // engine-rate frames waiting (staged, ready, in the resampler) divided by the new transpose give
  // output frames: 300 at Transpose 2 counts as 150. The count replaces any earlier
  // old_speed_frames_ rather than adding to it.
  if (f.Speed() != speed_) {
    // What is already made keeps the mapping it was made with.
    const double staged =
        order_ == Order::FixedOrder
            ? (stage_count_ - stage_pos_ + engine_->ReadyFrames() + resampler_->LatencyFrames()) /
                  f.Transpose()
            : engine_->ReadyFrames();
    old_speed_ = speed_;
    old_speed_frames_ = staged;
    speed_ = f.Speed();
  }
  if (order_ == Order::FixedOrder) {
    engine_->SetTempo(f.Speed() / f.Transpose());
    resample_ratio_ = f.Transpose();
    transpose_ = f.Transpose();
    UpdatePullSize();
    return;
  }
  // SoundTouch reorders its stages whenever its effective rate (pitch × rate) changes side of
  // 1.0; set pitch and rate in the order whose intermediate stays on the new side.
  auto side = [](double x) { return x > 1.0; };
  engine_->SetTempo(f.tempo);
  // Pitch goes first when pitch × old rate already lies on the same side of 1.0 as the new pitch ×
  // rate; otherwise rate goes first.
  if (side(f.pitch * old_rate) == side(f.Transpose())) {
    engine_->SetPitch(f.pitch);
    engine_->SetRate(f.rate);
  } else {
    engine_->SetRate(f.rate);
    engine_->SetPitch(f.pitch);
  }
  transpose_ = f.Transpose();
  UpdatePullSize();
}

void TempoPipeline::UpdatePullSize() {
  // The clamp keeps every pull within pull_'s capacity and at least kPullFrames.
  pull_frames_ = std::clamp(engine_->InputStepFrames(), kPullFrames, kMaxPullFrames);
}

// ================================================================================================
// Producing output

int TempoPipeline::Produce(float* dst, int frames, RawHistory& history, bool wait, bool* ended,
                           bool* stalled) {
  int produced = 0;
  while (produced < frames) {
    produced += PullOutput(dst + static_cast<std::size_t>(produced) * ch_, frames - produced,
                           history.Cursor());
    // zeros_cap_ bounds the flush for an engine that never produces the full due tail. The
    // position is then set to the raw cursor, the source's end.
    if (flushing_ && (tail_left_ == 0 || zeros_fed_ >= zeros_cap_)) {
      // The tail is out (or the engine gave what it could): the stream has ended.
      engine_->Clear();
      out_pos_ = static_cast<double>(history.Cursor());
      *ended = true;
      break;
    }
    if (produced == frames) break;
    if (flushing_) {
      // Each round of the flush pushes pull_frames_ frames of silence through.
      engine_->Flush(pull_frames_);
      zeros_fed_ += pull_frames_;
      continue;
    }
    const ReadResult r = history.Next(pull_.data(), pull_frames_, wait);
    if (r.frames > 0) {
      Feed(pull_.data(), r.frames);
    } else if (r.ended) {
      StartFlush();
    } else {
      *stalled = true;
      break;
    }
  }
  return produced;
}

void TempoPipeline::Feed(const float* src, int frames) {
  engine_->PutSamples(src, frames);
  // For example, 1024 input frames at speed 2 call for 512 output frames.
  expected_out_ += frames / speed_;
}

void TempoPipeline::StartFlush() {
  flushing_ = true;
  // The tail is the rounded due output minus what was taken, never negative: 10240.4 due and 9800
  // taken leaves 440.
  tail_left_ = std::max<std::int64_t>(0, std::llround(expected_out_) - got_out_);
  zeros_fed_ = 0;
  // Silence enough to push a whole processing step (and the resampler's look-ahead) out.
  const double stretch = order_ == Order::FixedOrder ? speed_ / resample_ratio_ : 1.0;
  // With latency 2000, step 3000, stretch 1 and pull 1024, the cap is 2 × 5000 + 2048 + 8 × 1024 =
  // 20240 frames of silence.
  zeros_cap_ =
      2 * (static_cast<std::int64_t>(engine_->LatencyFrames()) + engine_->InputStepFrames()) +
      static_cast<std::int64_t>(2048 * std::max(1.0, stretch)) + 8 * pull_frames_;
}

int TempoPipeline::PullOutput(float* dst, int frames, std::int64_t raw_pos) {
  // While flushing, nothing past the due tail is delivered.
  if (flushing_) frames = static_cast<int>(std::min<std::int64_t>(frames, tail_left_));
  if (frames <= 0) return 0;
  int k = 0;
  if (order_ == Order::Engine) {
    k = engine_->ReceiveSamples(dst, frames);
  } else {
    k = PullFixedOrder(dst, frames);
  }
  if (k == 0) return 0;
  // The first frames taken use the old speed. With k 100, 40 old frames at speed 0.5 and new speed
  // 2, the position advances 40 × 0.5 + 60 × 2 = 140. The clamp keeps the position from passing
  // the raw frames read.
  const double old = std::min<double>(k, old_speed_frames_);
  old_speed_frames_ -= old;
  out_pos_ += old * old_speed_ + (k - old) * speed_;
  out_pos_ = std::min(out_pos_, static_cast<double>(raw_pos));
  got_out_ += k;
  if (flushing_) tail_left_ -= k;
  return k;
}

int TempoPipeline::PullFixedOrder(float* dst, int frames) {
  int produced = 0;
  while (produced < frames) {
    // stage_pos_ survives across calls, so engine output left over from one call is resampled in
    // the next before more is taken.
    if (stage_pos_ == stage_count_) {
      stage_count_ = engine_->ReceiveSamples(stage_.data(), kStageFrames);
      stage_pos_ = 0;
      if (stage_count_ == 0) break;
    }
    int used = 0;
    const int got = resampler_->Process(
        stage_.data() + static_cast<std::size_t>(stage_pos_) * ch_, stage_count_ - stage_pos_,
        &used, dst + static_cast<std::size_t>(produced) * ch_, frames - produced, resample_ratio_);
    stage_pos_ += used;
    produced += got;
    // Stops when the resampler neither consumed nor produced, instead of looping without progress.
    if (got == 0 && used == 0) break;
  }
  return produced;
}

}  // namespace audio::detail

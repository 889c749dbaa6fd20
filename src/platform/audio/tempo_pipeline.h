// Inside the audio layer: the processing pipeline of the tempo stream. A TempoEngine does tempo,
// pitch and rate itself (Order::Engine), or only stretches time while the layer's resampler
// transposes after it (Order::FixedOrder: the stages never reorder, so no change clicks). The
// pipeline keeps the exact bookkeeping of which source frame its next output frame stands for,
// and at the source's end pushes the engine's tail out until the input's due output is out.
// Reader thread only (serialised by the channel).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "resampler.h"
#include "source.h"
#include "tempo_engine.h"

namespace audio::detail {

class RawHistory;

// The engine's tuning as the ATTRIB_TEMPO_OPTION_* attributes set it.
struct TempoOptions {
  bool aa_filter = true;
  int aa_length = 64;
  bool quick_seek = false;
  int sequence_ms = 0;    // 0 = automatic
  int seekwindow_ms = 0;  // 0 = automatic
  int overlap_ms = 8;
};

// Whether an engine would process alike under both; the anti-alias options only matter when it
// transposes itself (`with_aa`).
bool SameOptions(const TempoOptions& a, const TempoOptions& b, bool with_aa);

// The factors the settings stand for.
struct Factors {
  double tempo = 1.0;                            // speed without pitch
  double pitch = 1.0;                            // pitch without speed
  double rate = 1.0;                             // both
  double Speed() const { return tempo * rate; }  // source frames per output frame
  double Transpose() const { return pitch * rate; }
  bool Identity() const { return Speed() == 1.0 && Transpose() == 1.0; }
};

class TempoPipeline {
 public:
  enum class Order { Engine, FixedOrder };

  // `engine` null: a format no engine takes; the pipeline then only keeps its bookkeeping.
  TempoPipeline(std::unique_ptr<TempoEngine> engine, int channels);

  bool HasEngine() const { return engine_ != nullptr; }
  // The options the engine starts with.
  TempoOptions EngineDefaults() const;

  // Drops everything in flight; the next output stands for source frame `frame`.
  void Reset(std::int64_t frame);
  // Starts processing in `order` at source frame `frame` (after Reset). The resampler of the
  // fixed order is primed with the raw sound just before `frame` from `history`.
  void Start(Order order, const TempoOptions& options, const Factors& f, const RawHistory& history,
             std::int64_t frame);
  // New factors while running; `old_rate` is the rate factor in effect until now.
  void SetFactorsLive(const Factors& f, double old_rate);

  // Fills `dst` with up to `frames` output frames, reading raw input from `history`.
  // *ended: the tail is out after these frames; *stalled: the source has no data yet.
  int Produce(float* dst, int frames, RawHistory& history, bool wait, bool* ended, bool* stalled);

  double Position() const { return out_pos_; }  // source frame of the next output frame
  double Speed() const { return speed_; }
  double Transpose() const { return transpose_; }

 private:
  void ApplyOptions(const TempoOptions& o);
  void ConfigureRates(const Factors& f);
  void UpdatePullSize();
  void Feed(const float* src, int frames);
  void StartFlush();
  int PullOutput(float* dst, int frames, std::int64_t raw_pos);
  int PullFixedOrder(float* dst, int frames);

  // ---- Immutable after construction ----
  std::unique_ptr<TempoEngine> engine_;
  std::unique_ptr<Resampler> resampler_;
  const int ch_;

  // ---- Since the last restart ----
  Order order_ = Order::Engine;
  TempoOptions engine_options_;  // options the engine holds now
  double speed_ = 1.0;           // source frames per output frame
  double transpose_ = 1.0;       // pitch × rate (1: the output is time-stretched source)
  double resample_ratio_ = 1.0;  // fixed order: the resampler's ratio
  double out_pos_ = 0.0;         // source frame of the next output frame
  double expected_out_ = 0.0;    // output frames the input fed calls for
  std::int64_t got_out_ = 0;     // output frames taken
  double old_speed_ = 1.0;       // output made before the last speed change keeps its mapping
  double old_speed_frames_ = 0.0;
  bool flushing_ = false;
  std::int64_t tail_left_ = 0;
  std::int64_t zeros_fed_ = 0;
  std::int64_t zeros_cap_ = 0;
  std::vector<float> stage_;  // engine output waiting for the resampler
  int stage_count_ = 0;
  int stage_pos_ = 0;

  // ---- Scratch ----
  int pull_frames_;
  std::vector<float> pull_;
  std::vector<float> prime_out_;
};

}  // namespace audio::detail

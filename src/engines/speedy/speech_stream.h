// The speech speed-up stream: interleaved float frames in, the same speech faster (or slower)
// out, its pitch kept or moved by a factor. Sonic does the pitch-synchronous stretching; the
// nonlinear mode on top of it gives steady vowels and pauses a higher local speed than
// consonant onsets and transitions while keeping the requested average speed.
//
// Contract:
// - Create, then set speed and pitch (defaults 1), optionally EnableNonlinear, then any mix of
//   Write and Read; Flush at the end of the input so that Read returns the tail. Writing after
//   a Flush starts a new stretch of input (the analysis starts afresh).
// - One thread at a time per stream: the caller serialises every call (the tempo processor
//   holds its mutex). Nothing blocks or waits.
// - Latency: plain mode holds back what Sonic needs to find a pitch period (about 31 ms of
//   input); the nonlinear mode adds its look-ahead (kLookAheadHops hops of 10 ms) before a hop is
//   stretched. Read returns 0 until output is ready, which is not an error.
// - Samples: Sonic works in 16 bits inside, so values are clipped to -1..1 on the way in.
// - Allocation: buffers grow to the largest block written and are reused, so a steady stream of
//   same-sized writes allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "resampler.h"

struct sonicStreamStruct;

namespace speedy {

class SpeechTension;
struct HopMeasure;

class SpeechStream {
 public:
  static constexpr float kMinFactor = 0.05f;  // bounds of speed and pitch factor
  static constexpr float kMaxFactor = 20.0f;
  static constexpr float kMaxNonlinearFactor = 2.0f;
  static constexpr int kLookAheadHops = 20;  // 200 ms seen ahead of the hop being stretched

  // Null when the rate or channel count is out of range (rate 4000..384000, channels 1..16)
  // or memory runs out.
  static std::unique_ptr<SpeechStream> Create(int sample_rate, int channels);
  ~SpeechStream();
  SpeechStream(const SpeechStream&) = delete;
  SpeechStream& operator=(const SpeechStream&) = delete;

  // Speed: output duration = input duration / speed. Clamped to kMinFactor..kMaxFactor; a value
  // that is not a number leaves the setting as it was.
  void SetSpeed(float speed);
  float Speed() const { return speed_; }
  // Pitch factor: 2 sounds an octave higher, at any speed. Clamped and checked as SetSpeed.
  // Sonic stretches the time by speed / pitch and our resampler then plays that at the pitch
  // factor (Sonic 0.2.0's own pitch and rate change mix up the channels of multi-channel audio).
  void SetPitch(float pitch);
  float Pitch() const { return pitch_; }
  // Nonlinear speed-up with the strength `factor` (1 is the usual; 0 or less turns it off, more
  // than kMaxNonlinearFactor counts as that). Input held for the look-ahead when it is turned
  // off is stretched at once at the plain speed.
  void EnableNonlinear(float factor);
  float NonlinearFactor() const { return nonlinear_factor_; }

  // Write `frames` interleaved frames (frames × channels floats), clipped to -1..1. False when
  // memory ran out (this input and the look-ahead held are then lost; the stream stays usable).
  bool Write(const float* samples, int frames);
  // Read up to `max_frames` interleaved frames into `out`; returns the frames read, 0 when none
  // are ready.
  int Read(float* out, int max_frames);
  // Stretch everything held back so that Read returns the whole tail.
  void Flush();

  int SampleRate() const { return sample_rate_; }
  int Channels() const { return channels_; }

  // Diagnostics for tests and tuning, off by default: for each 10 ms hop of input in nonlinear
  // mode, in input order since KeepHopRecords(true), the local speed given to Sonic for it and
  // Sonic's output count (frames, before the pitch change) once the hop was written. Sonic
  // stretches a hop's input about SonicLagFrames() later, so the output that appears while hop
  // h + lag / HopFrames() is written is what hop h was stretched to.
  struct HopRecord {
    float speed;
    int64_t sonic_output;
  };
  void KeepHopRecords(bool keep);
  const std::vector<HopRecord>& HopRecords() const { return hop_records_; }
  int SonicLagFrames() const { return sonic_lag_; }
  int HopFrames() const { return hop_; }

 private:
  SpeechStream(int sample_rate, int channels, sonicStreamStruct* sonic);
  bool Feed(const float* samples, int frames);
  void SetSonicSpeed(float speed);
  void StretchHops(bool flushing);
  void StretchHeldInput();
  void AddWeights();
  float LocalSpeed(int64_t hop);
  void ResetNonlinear();

  // Immutable after Create.
  const int sample_rate_;
  const int channels_;
  const int hop_;  // frames per analysis hop (10 ms)
  const int sonic_lag_;  // input frames Sonic holds before stretching them (two longest periods)
  sonicStreamStruct* const sonic_;

  // The caller's settings.
  float speed_ = 1.0f;
  float pitch_ = 1.0f;
  float nonlinear_factor_ = 0.0f;

  // The pitch change after Sonic: in use while the pitch is not 1, and afterwards until what it
  // holds has been read out after a Flush.
  Resampler resampler_;
  bool resampling_ = false;
  std::vector<float> scratch_;  // Sonic's output on its way to the resampler
  std::vector<float> clipped_;  // plain mode: the block written, clipped for Sonic
  int64_t sonic_out_ = 0;       // frames read from Sonic in all

  // Nonlinear mode. Input frames are numbered from the last reset; hop h covers frames
  // [h × hop_, (h + 1) × hop_).
  std::unique_ptr<SpeechTension> tension_;
  std::vector<float> held_;        // interleaved input not yet given to Sonic, from held_first_
  int64_t held_first_ = 0;         // frame number of held_[0]
  int64_t frames_written_ = 0;     // frames written since the reset
  int64_t next_hop_ = 0;           // first hop not yet given to Sonic
  std::vector<HopMeasure> measures_;  // the measures of one write, reused
  std::vector<float> hop_weight_;  // duration weight per analysed hop, from weight_first_
  int64_t weight_first_ = 0;
  // Sonic's output is counted against what the requested speed asks for the input it has
  // taken: Sonic carries a speed decision over a whole copy stretch, so on speech its output
  // drifts from the speeds it was given unless it is steered back.
  double target_out_ = 0;      // Sonic output frames the hops given so far ask for
  int64_t sonic_out_base_ = 0; // Sonic's output count at the reset
  std::vector<float> speed_history_;  // local speed of the last few hops given to Sonic

  bool keep_hop_records_ = false;
  std::vector<HopRecord> hop_records_;
};

}  // namespace speedy

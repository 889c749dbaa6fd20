// The tempo processors: the one stage between the decoding channel and the output stream.
// Every position, length and seek of audio goes through the current processor. Exactly one
// processor exists at a time; it is replaced at every media open.
//
// Calling order when media is opened: SelectTempoAlgorithm(id), DestroyTempoProcessor(),
// CurrentTempoProcessor(), SetTempo, SetPitch, Create(source, rate). When Create gives 0 with
// an algorithm other than 0, the player destroys it and repeats the steps with algorithm 0.
// UI thread only; the speech speed-up and spectral stretch processors also serve their output
// stream on the mixing thread (pull_processor.h).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "audio.h"
#include "pull_processor.h"
#include "speech_stream.h"
#include "stretch.h"
#include "tempo_processor.h"

namespace effects {

// The tempo stream of the audio library on SoundTouch. Its output stream owns the source.
class SoundTouchProcessor : public TempoProcessor {
 public:
  ~SoundTouchProcessor() override;
  audio::HSTREAM Create(audio::HSTREAM source, float source_rate) override;
  void Release() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  bool IsActive() const override { return output_ != 0; }
  int AlgorithmId() const override { return 0; }
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;
  void SetPositionSeconds(double seconds) override;
};

// Speech speed-up (algorithm 1): the speech stream of engines/speedy, nonlinear when
// [Speedy] NonlinearSpeedup was on at Create. Speed = (tempo + 100) / 100 × rate, 0.1..6; pitch
// factor 2^(pitch / 12).
class SpeedyProcessor : public PullProcessor {
 public:
  SpeedyProcessor();
  ~SpeedyProcessor() override;
  audio::HSTREAM Create(audio::HSTREAM source, float source_rate) override;
  bool IsActive() const override;
  int AlgorithmId() const override { return 1; }
  void SetPositionSeconds(double seconds) override;

  // The engine's speed from tempo and rate (tests).
  static float EngineSpeed(float tempo, float rate);

 private:
  Made Produce() override;
  void ReleaseEngine() override;
  void ApplyFactors(Factor changed) override;
  bool MakeEngine();  // under the mutex
  void ApplySpeedAndPitch();  // under the mutex
  void Drain();  // under the mutex

  std::unique_ptr<speedy::SpeechStream> engine_;
  bool nonlinear_ = false;
  std::vector<float> block_;
};

// Spectral stretch (algorithm 2): the phase-locked phase vocoder of engines/stretch, configured
// from [Signalsmith] Preset and TonalityLimit at Create.
class SignalsmithProcessor : public PullProcessor {
 public:
  SignalsmithProcessor();
  ~SignalsmithProcessor() override;
  audio::HSTREAM Create(audio::HSTREAM source, float source_rate) override;
  bool IsActive() const override;
  int AlgorithmId() const override { return 2; }
  void SetPositionSeconds(double seconds) override;

  // Output frames made from `input` frames at this tempo and rate (tests).
  static int OutputFrames(int input, float tempo, float rate);

 private:
  Made Produce() override;
  void ReleaseEngine() override;
  void ApplyFactors(Factor changed) override;
  void ApplyTransposition();  // under the mutex

  stretch::Stretch engine_;
  float tonality_limit_ = 0;  // a fraction of the sample rate; 0 automatic
  std::vector<std::vector<float>> in_, out_;
  std::vector<const float*> in_ptrs_;
  std::vector<float*> out_ptrs_;
  std::vector<float> interleaved_;
};

// The one processor; created of the selected algorithm when none exists.
TempoProcessor* CurrentTempoProcessor();
// The algorithm of the next creation: 0..2, anything else means 0.
void SelectTempoAlgorithm(int id);
// Releases and destroys the current processor.
void DestroyTempoProcessor();

}  // namespace effects

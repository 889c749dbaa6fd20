// The tempo processor: the one stage between the decoding channel and the output stream (see
// tempo.h for the processors and their factory). Its setters and getters run on the UI thread;
// the pulling processors also serve their output stream on the mixing thread.
#pragma once

#include "audio.h"

namespace effects {

class TempoProcessor {
 public:
  virtual ~TempoProcessor() = default;
  // Attaches to the decoding channel and creates the output stream; 0 on failure.
  virtual audio::HSTREAM Create(audio::HSTREAM source, float source_rate) = 0;
  // Frees the output stream and forgets the source.
  virtual void Release() = 0;
  virtual void SetTempo(float percent) = 0;      // -75..200, 0 = unchanged
  virtual void SetPitch(float semitones) = 0;    // -12..12
  virtual void SetRate(float factor) = 0;        // processor-internal rate, 1 = unchanged
  virtual float GetTempo() const { return tempo_; }
  virtual float GetPitch() const { return pitch_; }
  virtual float GetRate() const { return rate_; }
  virtual bool IsActive() const = 0;
  virtual int AlgorithmId() const = 0;           // 0 SoundTouch, 1 Speedy, 2 Signalsmith
  virtual double GetLengthSeconds() const = 0;   // 0 when unknown or not attached
  virtual double GetPositionSeconds() const = 0; // 0 when not attached
  virtual void SetPositionSeconds(double seconds) = 0;
  virtual audio::HSTREAM GetSourceChannel() const { return source_; }

 protected:
  audio::HSTREAM source_ = 0;
  audio::HSTREAM output_ = 0;
  float source_rate_ = 44100.0f;
  float tempo_ = 0.0f;
  float pitch_ = 0.0f;
  float rate_ = 1.0f;
};

}  // namespace effects

// Inside the audio layer: the seam between the tempo stream and the engine that changes tempo,
// pitch and rate. The stream (tempo_source.cpp) keeps the raw history, the splices between its
// paths and the bookkeeping of positions; an engine only turns input frames into output frames.
// SoundTouch is the engine today (soundtouch_engine.cpp); a speech speed-up and a spectral
// stretch engine plug in here the same way.
//
// Contract
// - Frames are interleaved 32-bit float in the format the engine was made for; output has the
//   same rate and channel count. An engine that cannot take a format is not made (null).
// - Factors, 1 = unchanged: tempo changes speed without pitch, pitch changes pitch without
//   speed, rate changes both. Each input frame calls for 1 / (tempo × rate) output frames; what
//   comes out may lag behind that by up to LatencyFrames() of input.
// - PutSamples takes every frame given; ReceiveSamples gives what is ready now, never waits.
// - Flush: the input has ended; the engine pushes out what it holds as if `frames` frames of
//   silence followed. The stream calls it until it has received the output the input called for.
// - Clear drops everything held (input and output) and keeps factors and options.
// - One thread at a time (the stream's reader). Once its buffers have grown to the sizes in use,
//   nothing allocates except an option change. Any method may throw (out of memory): the stream
//   ends then.
#pragma once

#include <memory>

#include "audio.h"

namespace audio::detail {

class TempoEngine {
 public:
  virtual ~TempoEngine() = default;

  virtual void SetTempo(double tempo) = 0;
  virtual void SetPitch(double pitch) = 0;
  virtual void SetRate(double rate) = 0;

  virtual void PutSamples(const float* frames, int count) = 0;
  // Writes up to `max_frames` frames to `out`; returns how many.
  virtual int ReceiveSamples(float* out, int max_frames) = 0;
  // Frames ReceiveSamples would give now.
  virtual int ReadyFrames() const = 0;

  // Input frames held before the first output comes (the engine's start-up latency).
  virtual int LatencyFrames() const = 0;
  // Input frames one processing step takes at the current factors: the stream feeds at least
  // this much at a time.
  virtual int InputStepFrames() const = 0;

  virtual void Flush(int frames) = 0;
  virtual void Clear() = 0;

  // The engine's tuning, by ATTRIB_TEMPO_OPTION_* number (PREVENT_CLICK excepted: the stream
  // handles it). False for an option this engine does not have; the stream validates ranges.
  virtual bool SetOption(DWORD option, int value) = 0;
  virtual bool GetOption(DWORD option, int* value) const = 0;
};

// SoundTouch for `channels` channels at `rate` Hz; null when SoundTouch refuses the format
// (more than 16 channels, a rate it cannot run at).
std::unique_ptr<TempoEngine> MakeSoundTouchEngine(int rate, int channels);

}  // namespace audio::detail

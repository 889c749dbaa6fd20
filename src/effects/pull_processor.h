// What the speech speed-up and spectral stretch processors share: they pull the decoding channel
// themselves, run it through an engine of ours, and play the result through a stream the audio
// layer fills by calling back. The decoding channel stays the player's, which frees it.
//
// Threads: the stream procedure runs on the audio layer's mixing thread; every other operation
// on the UI thread. Both take the object's mutex for their whole duration, so engine calls, the
// queue of made sound and seeks never overlap; production (reading the source and running the
// engine) happens inside the stream procedure under it. The output stream is freed, and flushed
// after a seek, without the mutex held: the layer waits for a stream procedure in progress, which
// may itself be waiting for the mutex.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "tempo_processor.h"

namespace effects {

// Interleaved float samples made and not yet delivered: pushed at the back, popped in bulk at the
// front. Grows when it must; steady use allocates nothing.
class SampleQueue {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { head_ = size_ = 0; }
  void push(const float* samples, std::size_t n);
  // Moves min(n, size()) samples to `out`; the count moved.
  std::size_t pop(float* out, std::size_t n);

 private:
  std::vector<float> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class PullProcessor : public TempoProcessor {
 public:
  ~PullProcessor() override;
  void Release() override;
  // Stored under the mutex and handed to the engine (ApplyFactors); read under it too.
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  // Of the source: the engines hold only a fraction of a second.
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;

  // Tests: output streams made from now on are decoding channels, read with ChannelGetData
  // rather than played.
  static void SetDecodingOutputForTesting(bool decoding);

 protected:
  // How the end of the source reaches the output. WithLastBuffer: the last buffer, zero-filled,
  // carries the end. AfterZeroBuffer: a short last buffer is zero-filled without the end, and the
  // next request gets the end alone.
  enum class EndStyle { WithLastBuffer, AfterZeroBuffer };
  explicit PullProcessor(EndStyle end_style) : end_style_(end_style) {}

  enum class Made { Sound, Stalled, Ended };
  // Under the mutex, called by the stream procedure when the queue is empty: makes sound into
  // queue_ (Sound), finds the source has nothing just now (Stalled: asked again later), or finds
  // its end (Ended; ended_ is set).
  virtual Made Produce() = 0;
  // Frees the engine's state (under the mutex, after the output stream is gone).
  virtual void ReleaseEngine() = 0;
  // Under the mutex, after tempo, pitch or rate was stored: tells the engine what it needs.
  enum class Factor { Tempo, Pitch, Rate };
  virtual void ApplyFactors(Factor changed) = 0;

  // Under the mutex: reads up to `frames` frames of the source as float into `buffer`. The count
  // read; 0 when the source has nothing just now; -1 at its end or on an error.
  int ReadSource(float* buffer, int frames);
  // Under the mutex: the source's channel count from its information; 0 when it has none.
  int SourceChannels() const;
  // Creates the output stream at the source rate with `channels` (after Create has stored them).
  audio::HSTREAM CreateOutput();
  // Under the mutex: the source goes to `seconds` (with its buffers flushed when `flush`).
  bool SeekSource(double seconds, bool flush);
  // Without the mutex: drops what the output buffered from before a seek.
  void DropBufferedOutput();

  mutable std::mutex mutex_;
  int channels_ = 2;
  bool ended_ = false;
  SampleQueue queue_;

 private:
  static audio::DWORD StreamProc(audio::HSTREAM stream, void* buffer, audio::DWORD length, void* user);
  audio::DWORD Deliver(float* out, std::size_t wanted);

  const EndStyle end_style_;
};

}  // namespace effects

// The pulling processors' shared part: the queue of made sound, the stream procedure that
// delivers it, reading the source, and the output stream's life.
#include "pull_processor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace effects {

// ---- SampleQueue ----

void SampleQueue::push(const float* samples, std::size_t n) {
  // The existing samples are popped into the start of the new ring, so head_ restarts at 0. For
  // example, cap 4096 holding 3000 plus a push of 2000 grows to 10000. The first push into an
  // empty queue gets 4096.
  if (size_ + n > ring_.size()) {
    // Unwrapped into a ring twice as large as needed.
    std::vector<float> grown(std::max<std::size_t>(2 * (size_ + n), 4096));
    const std::size_t moved = pop(grown.data(), size_);
    ring_ = std::move(grown);
    head_ = 0;
    size_ = moved;
  }
  const std::size_t cap = ring_.size();
  // With wrapping: cap 4096, head_ 4000, size_ 50 gives tail 4050, and a push of 100 writes 46 at
  // the back and 54 at the front. Without wrapping the second memcpy copies 0.
  std::size_t tail = (head_ + size_) % cap;
  std::size_t first = std::min(n, cap - tail);
  std::memcpy(ring_.data() + tail, samples, first * sizeof(float));
  std::memcpy(ring_.data(), samples + first, (n - first) * sizeof(float));
  size_ += n;
}

std::size_t SampleQueue::pop(float* out, std::size_t n) {
  n = std::min(n, size_);
  if (n == 0) return 0;
  const std::size_t cap = ring_.size();
  // The first copy runs to the ring's end at most, and the second takes the wrapped remainder from
  // index 0.
  const std::size_t first = std::min(n, cap - head_);
  std::memcpy(out, ring_.data() + head_, first * sizeof(float));
  std::memcpy(out + first, ring_.data(), (n - first) * sizeof(float));
  head_ = (head_ + n) % cap;
  size_ -= n;
  // Resetting head_ when empty keeps later pushes and pops in one contiguous run as long as
  // possible.
  if (size_ == 0) head_ = 0;
  return n;
}

// ---- PullProcessor ----

namespace {
// This is read only by CreateOutput, so changing it affects only outputs created afterwards.
std::atomic<bool> g_decoding_output{false};
}  // namespace

void PullProcessor::SetDecodingOutputForTesting(bool decoding) { g_decoding_output.store(decoding); }

PullProcessor::~PullProcessor() = default;  // subclasses release while their engine still exists

// Order matters. output_ is taken and cleared under the mutex, the stream is freed outside it, and
// only then is the engine released. This way no stream procedure can still be producing with it.
void PullProcessor::Release() {
  audio::HSTREAM output = 0;
  {
    std::lock_guard lock(mutex_);
    output = output_;
    output_ = 0;
  }
  // Not under the mutex: freeing waits for a stream procedure in progress.
  if (output) audio::StreamFree(output);
  std::lock_guard lock(mutex_);
  ReleaseEngine();
  source_ = 0;
  queue_.clear();
  ended_ = false;
}

// Storing and ApplyFactors happen in one locked step, so the mixing thread never sees a factor
// stored but not yet applied.
void PullProcessor::SetTempo(float percent) {
  std::lock_guard lock(mutex_);
  tempo_ = percent;
  ApplyFactors(Factor::Tempo);
}

void PullProcessor::SetPitch(float semitones) {
  std::lock_guard lock(mutex_);
  pitch_ = semitones;
  ApplyFactors(Factor::Pitch);
}

void PullProcessor::SetRate(float factor) {
  std::lock_guard lock(mutex_);
  rate_ = factor;
  ApplyFactors(Factor::Rate);
}

float PullProcessor::GetTempo() const {
  std::lock_guard lock(mutex_);
  return tempo_;
}

float PullProcessor::GetPitch() const {
  std::lock_guard lock(mutex_);
  return pitch_;
}

float PullProcessor::GetRate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

namespace {

// The audio layer's -1 error value, and any non-positive conversion, become 0.
double ChannelSeconds(audio::HSTREAM channel, audio::QWORD bytes) {
  if (bytes == static_cast<audio::QWORD>(-1)) return 0;
  const double s = audio::ChannelBytes2Seconds(channel, bytes);
  return s > 0 ? s : 0;
}

}  // namespace

double PullProcessor::GetLengthSeconds() const {
  std::lock_guard lock(mutex_);
  if (!source_) return 0;
  return ChannelSeconds(source_, audio::ChannelGetLength(source_, audio::POS_BYTE));
}

double PullProcessor::GetPositionSeconds() const {
  std::lock_guard lock(mutex_);
  if (!source_) return 0;
  return ChannelSeconds(source_, audio::ChannelGetPosition(source_, audio::POS_BYTE));
}

int PullProcessor::ReadSource(float* buffer, int frames) {
  // For example, 2048 frames in stereo asks for 16384 bytes. DATA_FLOAT is or'ed into the length
  // word, and the count returned drops any partial frame.
  const auto bytes = static_cast<audio::DWORD>(frames * channels_ * sizeof(float));
  const audio::DWORD got = audio::ChannelGetData(source_, buffer, bytes | audio::DATA_FLOAT);
  if (got == static_cast<audio::DWORD>(-1)) return -1;
  return static_cast<int>(got / (channels_ * sizeof(float)));
}

int PullProcessor::SourceChannels() const {
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(source_, &info)) return 0;
  return static_cast<int>(info.chans);
}

audio::HSTREAM PullProcessor::CreateOutput() {
  // The rate is truncated to whole hertz.
  const audio::DWORD flags = audio::SAMPLE_FLOAT | (g_decoding_output.load() ? audio::STREAM_DECODE : 0);
  return audio::StreamCreate(static_cast<audio::DWORD>(source_rate_), static_cast<audio::DWORD>(channels_), flags,
                             &PullProcessor::StreamProc, this);
}

bool PullProcessor::SeekSource(double seconds, bool flush) {
  // Negative seconds clamp to 0. A failed conversion returns false without moving the source.
  const audio::QWORD bytes = audio::ChannelSeconds2Bytes(source_, std::max(seconds, 0.0));
  if (bytes == static_cast<audio::QWORD>(-1)) return false;
  return audio::ChannelSetPosition(source_, bytes, audio::POS_BYTE | (flush ? audio::POS_FLUSH : 0));
}

void PullProcessor::DropBufferedOutput() {
  audio::HSTREAM output = 0;
  {
    std::lock_guard lock(mutex_);
    output = output_;
  }
  // output_ is copied under the mutex, but the position is set without it, for the reason given in
  // the header.
  if (output) audio::ChannelSetPosition(output, 0, audio::POS_BYTE);
}

audio::DWORD PullProcessor::StreamProc(audio::HSTREAM, void* buffer, audio::DWORD length, void* user) {
  auto* self = static_cast<PullProcessor*>(user);
  std::lock_guard lock(self->mutex_);
  // length is in bytes, and Deliver works in floats.
  return self->Deliver(static_cast<float*>(buffer), length / sizeof(float));
}

audio::DWORD PullProcessor::Deliver(float* out, std::size_t wanted) {
  // Whole frames only.
  wanted -= wanted % static_cast<std::size_t>(std::max(channels_, 1));
  std::size_t delivered = 0;
  while (delivered < wanted) {
    if (!queue_.empty()) {
      delivered += queue_.pop(out + delivered, wanted - delivered);
      continue;
    }
    // Once ended_ is set, Produce is never called again.
    const Made made = ended_ ? Made::Ended : Produce();
    if (made == Made::Sound) continue;
    if (made == Made::Stalled) break;  // a short delivery: the layer asks again
    // Ended can still have pushed sound, as a flushed engine's tail does, so the queue is emptied
    // first.
    if (!queue_.empty()) continue;     // the engine's tail, made at the end
    // The end: nothing more will come.
    if (end_style_ == EndStyle::AfterZeroBuffer && delivered == 0) return audio::STREAMPROC_END;
    std::fill(out + delivered, out + wanted, 0.0f);
    delivered = wanted;
  }
  auto bytes = static_cast<audio::DWORD>(delivered * sizeof(float));
  // With WithLastBuffer, for example, 300 samples left when 1000 are asked for gives 300 real
  // samples plus 700 zeros, flagged as the end.
  if (end_style_ == EndStyle::WithLastBuffer && ended_ && queue_.empty()) bytes |= audio::STREAMPROC_END;
  return bytes;
}

}  // namespace effects

// The SoundTouch tempo engine: SoundTouch (WSOLA time stretch plus its own rate transposer and
// anti-alias filter) behind the TempoEngine seam.
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <vector>

#include "tempo_engine.h"

namespace audio::detail {
namespace {

// Silence fed per putSamples call while flushing; the flush asks for up to a pull step
// (kMaxPullFrames) at a time and gets it in pieces of this size.
constexpr int kSilenceFrames = 4096;

// SoundTouch's setting for an ATTRIB_TEMPO_OPTION_* number, -1 when it has none.
int SettingFor(DWORD option) {
  switch (option) {
    case ATTRIB_TEMPO_OPTION_USE_AA_FILTER:
      return SETTING_USE_AA_FILTER;
    case ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
      return SETTING_AA_FILTER_LENGTH;
    case ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
      return SETTING_USE_QUICKSEEK;
    case ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
      return SETTING_SEQUENCE_MS;
    case ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
      return SETTING_SEEKWINDOW_MS;
    case ATTRIB_TEMPO_OPTION_OVERLAP_MS:
      return SETTING_OVERLAP_MS;
    default:
      return -1;
  }
}

class SoundTouchEngine final : public TempoEngine {
 public:
  SoundTouchEngine(int rate, int channels) {
    st_.setSampleRate(static_cast<unsigned>(rate));
    st_.setChannels(static_cast<unsigned>(channels));
    silence_.assign(static_cast<std::size_t>(kSilenceFrames) * channels, 0.0f);
  }

  void SetTempo(double tempo) override { st_.setTempo(tempo); }
  void SetPitch(double pitch) override { st_.setPitch(pitch); }
  void SetRate(double rate) override { st_.setRate(rate); }

  void PutSamples(const float* frames, int count) override {
    st_.putSamples(frames, static_cast<unsigned>(count));
  }
  int ReceiveSamples(float* out, int max_frames) override {
    return static_cast<int>(st_.receiveSamples(out, static_cast<unsigned>(max_frames)));
  }
  int ReadyFrames() const override { return static_cast<int>(st_.numSamples()); }

  int LatencyFrames() const override { return st_.getSetting(SETTING_INITIAL_LATENCY); }
  int InputStepFrames() const override { return st_.getSetting(SETTING_NOMINAL_INPUT_SEQUENCE); }

  // SoundTouch's own flush() allocates and cannot say how much it added; silence fed here
  // pushes the tail out the same way, from a buffer made once.
  void Flush(int frames) override {
    for (int left = frames; left > 0;) {
      const int n = std::min(left, kSilenceFrames);
      st_.putSamples(silence_.data(), static_cast<unsigned>(n));
      left -= n;
    }
  }
  void Clear() override { st_.clear(); }

  bool SetOption(DWORD option, int value) override {
    const int id = SettingFor(option);
    if (id < 0) return false;
    // SoundTouch ignores an overlap of 0; 1 ms gives its shortest overlap. A sequence or seek
    // window of 0 hands the choice to SoundTouch (it follows the tempo).
    if (id == SETTING_OVERLAP_MS) value = std::max(1, value);
    return st_.setSetting(id, value);
  }
  bool GetOption(DWORD option, int* value) const override {
    const int id = SettingFor(option);
    if (id < 0) return false;
    *value = st_.getSetting(id);
    return true;
  }

 private:
  soundtouch::SoundTouch st_;
  std::vector<float> silence_;
};

}  // namespace

std::unique_ptr<TempoEngine> MakeSoundTouchEngine(int rate, int channels) {
  try {
    return std::make_unique<SoundTouchEngine>(rate, channels);
  } catch (...) {
    return nullptr;  // SoundTouch refuses the format (it throws), or out of memory
  }
}

}  // namespace audio::detail

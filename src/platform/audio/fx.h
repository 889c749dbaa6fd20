// The built-in effects' side of the audio layer: what an effect type attached with ChannelSetFX
// must do, and how it makes itself available. The effects themselves (the sound processing) live
// above this layer and register at start-up; the layer runs them in the channel's chain.
#pragma once

#include <functional>
#include <memory>

#include "audio.h"

namespace audio {

// One attached effect. It is made for the channel's sample rate and channel count, on the
// thread that attaches it: everything it needs is allocated then. Process runs on the mixing
// thread (or the thread pulling a decoding channel) under the channel's lock, and so do
// SetParameters and GetParameters: an effect needs no locks of its own, and Process must not
// allocate or wait. `params` points to the record of the effect's type (audio.h).
class Effect {
 public:
  virtual ~Effect() = default;
  virtual void Process(float* samples, int frames) = 0;
  // False when the record holds a value the effect cannot take (ERROR_ILLPARAM).
  virtual bool SetParameters(const void* params) = 0;
  virtual bool GetParameters(void* params) const = 0;
  virtual void Reset() {}
};

using EffectFactory = std::function<std::unique_ptr<Effect>(int rate, int channels)>;

// Makes an effect type available to ChannelSetFX (a later registration of a type replaces the
// earlier one). Any thread; the effects register once at start-up.
void RegisterEffect(DWORD type, EffectFactory factory);

}  // namespace audio

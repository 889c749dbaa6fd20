// The built-in effects of the audio layer: the sound processing of sl_dsp behind the effect
// types and parameter records of audio.h (FX_BFX_FREEVERB, FX_DX8_REVERB, FX_DX8_I3DL2REVERB,
// FX_BFX_ECHO4, FX_BFX_VOLUME, FX_BFX_PEAKEQ, FX_BFX_COMPRESSOR2).
#pragma once

namespace effects {

// Registers every built-in effect with the audio layer. Once, at start-up, before any effect is
// attached; calling it again changes nothing.
void RegisterBuiltInEffects();

}  // namespace effects

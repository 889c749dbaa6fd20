// Bringing a parameter into its range, NaN included (std::clamp would pass a NaN on).
#pragma once

#include <algorithm>

namespace effects::dsp {

// v within [lo, hi]; below lo gives lo, above hi gives hi, NaN gives `fallback`.
inline float ClampParam(float v, float lo, float hi, float fallback) {
  if (v >= lo) return std::min(v, hi);
  return v < lo ? lo : fallback;
}

}  // namespace effects::dsp

// The late-reverberation engine that the music reverb and the environmental reverb share.
//
// Design: a feedback delay network of sixteen lines whose lengths are distinct primes spread
// exponentially over 13..47 ms, so no two lines share a mode and the tail has no metallic ring.
// The lines are mixed by a 16x16 Hadamard matrix (orthogonal, hence lossless, and cheap as a
// fast transform). Each line ends in a first-order absorption filter whose DC gain sets the
// low/mid decay to the asked RT60 and whose gain at a reference frequency sets the treble RT60,
// the classic way of making every mode decay at the rate its frequency should (a lowpass when
// the treble dies sooner, a shelf when it lasts longer). Four short allpasses in series diffuse
// the input, so the onset is dense at once; two more, side by side, feed the even and the odd
// lines. Left and right are two orthogonal sign patterns over the lines, each hearing the
// input through a different one of those two, so they are decorrelated from the first frame.
// The output is taken where the lines are written, so the tail begins on the frame its input
// arrives. Changes of decay glide; changes of line length (the modal density) crossfade
// between the old and the new read position, so neither clicks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "queued_crossfade.h"

namespace effects::dsp {

// The pole b of the absorption filter g(1-b)/(1-b z^-1): the b whose gain at w (radians per
// sample) is `ratio` times its DC gain. ratio < 1 gives a lowpass, ratio > 1 a treble lift; a
// ratio out of one pole's reach gives the nearest b that can be had.
float OnePolePoleForRatio(float ratio, float w);

class FdnTank {
 public:
  static constexpr int kLines = 16;
  static constexpr int kSeriesDiffusers = 4;
  static constexpr int kDiffusers = kSeriesDiffusers + 2;

  struct Shape {
    float rt60 = 1.0f;          // seconds, low and mid frequencies
    float hf_ratio = 0.5f;      // treble RT60 as a share of rt60, 0.001..2
    float hf_reference = 5000;  // Hz where hf_ratio holds
    float length_scale = 1.0f;  // line lengths as a share of the longest, 0.35..1
    float diffusion = 1.0f;     // 0..1: the input allpasses' strength
  };

  // Allocates the lines for every length scale; forgets the tail.
  void Prepare(int rate);
  // Takes a new shape: glides to it over `frames` (jumps when frames is 0). Never allocates.
  void SetShape(const Shape& shape, int frames);
  // Clears the tail, keeps the shape.
  void Reset();
  // Mono input to two decorrelated outputs.
  void Process(const float* in, float* out_left, float* out_right, int frames);

 private:
  void ComputeLengths(float scale, std::array<int, kLines>& lengths) const;

  int rate_ = 0;
  std::uint32_t pos_ = 0;
  std::uint32_t line_mask_ = 0;
  std::uint32_t line_size_ = 0;
  std::vector<float> lines_;  // kLines lines of line_size_ samples, one after the other

  // The lines' read lengths.
  QueuedCrossfade<std::array<int, kLines>> lengths_;

  // Per line, the absorption filter y = c0 x + c1 x[-1] + d1 y[-1] (gain included), gliding
  // to its target; its last input and output.
  // Laid out line by line so that the loop over lines vectorises.
  struct Coefs {
    alignas(32) std::array<float, kLines> c0{}, c1{}, d1{};
  };
  Coefs coef_, step_, target_;
  int coef_left_ = 0;
  alignas(32) std::array<float, kLines> last_in_{}, last_out_{};

  // Input diffusion: an allpass to a buffer.
  std::array<std::vector<float>, kDiffusers> diffusers_;
  std::array<int, kDiffusers> diffuser_len_{};
  float diffusion_ = 0.0f, diffusion_target_ = 0.0f, diffusion_step_ = 0.0f;
  int diffusion_left_ = 0;
  std::uint32_t diffuser_mask_ = 0;

  Shape shape_;
};

}  // namespace effects::dsp

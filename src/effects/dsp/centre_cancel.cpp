// Centre cancel and stereo width. The transforms are KISS FFT's complex ones.
#include "centre_cancel.h"

#include "kiss_fft.h"

#include <algorithm>
#include <cmath>

namespace effects::dsp {

namespace {
// The header stores the plans as void*; this turns one back into the KISS FFT plan type.
kiss_fft_cfg Plan(void* p) { return static_cast<kiss_fft_cfg>(p); }
}  // namespace

// The output rings are 2 * kFrame long, so a whole frame can be added at read_ without wrapping
// onto samples still waiting to be read.
CentreCancel::CentreCancel()
    : window_(kFrame),
      in_left_(kFrame),
      in_right_(kFrame),
      out_left_(2 * kFrame),
      out_right_(2 * kFrame),
      time_l_(kFrame),
      time_r_(kFrame),
      freq_l_(kFrame),
      freq_r_(kFrame),
      forward_(kiss_fft_alloc(kFrame, 0, nullptr, nullptr)),
      inverse_(kiss_fft_alloc(kFrame, 1, nullptr, nullptr)) {
  for (int i = 0; i < kFrame; ++i) {
    // Symmetric Hann: 0 at both ends and 1 in the middle. It is applied before the forward
    // transform and again after the inverse one.
    window_[i] = static_cast<float>((1 - std::cos(2 * M_PI * i / (kFrame - 1))) / 2);
  }
}

CentreCancel::~CentreCancel() {
  kiss_fft_free(forward_);
  kiss_fft_free(inverse_);
}

// Clears the signal and the counters. The window, the plans and the amount are kept.
void CentreCancel::Reset() {
  std::fill(in_left_.begin(), in_left_.end(), 0.0f);
  std::fill(in_right_.begin(), in_right_.end(), 0.0f);
  std::fill(out_left_.begin(), out_left_.end(), 0.0f);
  std::fill(out_right_.begin(), out_right_.end(), 0.0f);
  filled_ = read_ = ready_ = 0;
}

void CentreCancel::Process(float* s, int frames) {
  const float a = amount();
  if (a == 0.0f) return;
  // Worked example: amount -0.25 gives keep 0.75. With l=1 and r=0 the mid is 0.5, so l becomes
  // 0.875 and r becomes 0.125. This path has no delay and leaves the buffers alone.
  if (a < 0.0f) {
    const float keep = 1.0f + a;
    for (int n = 0; n < frames; ++n) {
      float& l = s[2 * n];
      float& r = s[2 * n + 1];
      const float m = (l + r) * 0.5f;
      l = m + (l - m) * keep;
      r = m + (r - m) * keep;
    }
    return;
  }
  for (int n = 0; n < frames; ++n) {
    in_left_[filled_] = s[2 * n];
    in_right_[filled_] = s[2 * n + 1];
    // Each step comes kHop input frames after the last one, because the shift keeps the newest
    // kFrame - kHop samples.
    if (++filled_ == kFrame) {
      SpectralStep(a);
      std::copy(in_left_.begin() + kHop, in_left_.end(), in_left_.begin());
      std::copy(in_right_.begin() + kHop, in_right_.end(), in_right_.begin());
      filled_ = kFrame - kHop;
    }
    // ready_ counts the samples whose overlap-add is complete. Before the first step there are
    // none, so the output is silence.
    if (ready_ > 0) {
      s[2 * n] = out_left_[read_];
      s[2 * n + 1] = out_right_[read_];
      // The slot is zeroed once read, so the next frame can add into it.
      out_left_[read_] = out_right_[read_] = 0.0f;
      read_ = (read_ + 1) % (2 * kFrame);
      --ready_;
    } else {
      s[2 * n] = s[2 * n + 1] = 0.0f;
    }
  }
}

void CentreCancel::SpectralStep(float amount) {
  for (int i = 0; i < kFrame; ++i) {
    time_l_[i] = {in_left_[i] * window_[i], 0.0f};
    time_r_[i] = {in_right_[i] * window_[i], 0.0f};
  }
  // This depends on std::complex<float> having the same layout as kiss_fft_cpx, which is two
  // floats.
  auto* tl = reinterpret_cast<kiss_fft_cpx*>(time_l_.data());
  auto* tr = reinterpret_cast<kiss_fft_cpx*>(time_r_.data());
  auto* fl = reinterpret_cast<kiss_fft_cpx*>(freq_l_.data());
  auto* fr = reinterpret_cast<kiss_fft_cpx*>(freq_r_.data());
  kiss_fft(Plan(forward_), tl, fl);
  kiss_fft(Plan(forward_), tr, fr);
  const float strength = std::fabs(amount);
  // Only bins 0..kFrame/2 are worked on. The upper half is rebuilt as their conjugates, so the
  // inverse transform stays real.
  for (int k = 0; k <= kFrame / 2; ++k) {
    const std::complex<float> l = freq_l_[k], r = freq_r_[k];
    const std::complex<float> mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
    const float m = std::sqrt(std::norm(mid)), t = std::sqrt(std::norm(side));
    // Near-silent bins keep their forward values, and their mirror bins are still conjugate.
    if (m + t < 1e-10f) continue;
    const float coherence = m / (m + t + 1e-10f);
    // The cosine of the phase difference of the two channels, without the angles themselves:
    // Re(l conj r) / (|l| |r|). A silent channel has phase 0, so then it is the other's cosine.
    const float ll = std::sqrt(std::norm(l)), rr = std::sqrt(std::norm(r));
    float cos_d;
    if (ll > 0.0f && rr > 0.0f) {
      cos_d = (l.real() * r.real() + l.imag() * r.imag()) / (ll * rr);
    } else if (ll > 0.0f) {
      cos_d = l.real() / ll;
    } else {
      cos_d = rr > 0.0f ? r.real() / rr : 1.0f;
    }
    // A centred, in-phase bin has cos_d 1 and coherence 1, so g = 1 - strength. Strength 1 removes
    // its mid completely, and 0.5 halves it.
    const float g = std::max(0.0f, 1.0f - ((cos_d * 0.5f + 0.5f) * 0.3f + coherence * 0.7f) * strength);
    freq_l_[k] = g * mid + side;
    freq_r_[k] = g * mid - side;
    // Bin 0 and bin kFrame/2 have no mirror.
    if (k > 0 && k < kFrame / 2) {
      freq_l_[kFrame - k] = std::conj(freq_l_[k]);
      freq_r_[kFrame - k] = std::conj(freq_r_[k]);
    }
  }
  kiss_fft(Plan(inverse_), fl, tl);
  kiss_fft(Plan(inverse_), fr, tr);
  // 1/N undoes the transform's scale; 0.5 makes the overlap of four Hann windows unity.
  const float scale = 0.5f / kFrame;
  // At each step ready_ is 0 and read_ is where this frame's first sample belongs, kHop after the
  // previous frame's first sample.
  for (int j = 0; j < kFrame; ++j) {
    const int at = (read_ + j) % (2 * kFrame);
    out_left_[at] += time_l_[j].real() * window_[j] * scale;
    out_right_[at] += time_r_[j].real() * window_[j] * scale;
  }
  // The next frame starts beyond these kHop samples, so their sum is complete.
  ready_ += kHop;
}

// Example: width 2 turns l=1, r=0 into mid 0.5 and side 1, giving 1.5 and -0.5.
void ApplyStereoWidth(float* s, int frames, float width) {
  if (width == 1.0f) return;  // unchanged, to the bit
  for (int n = 0; n < frames; ++n) {
    const float l = s[2 * n], r = s[2 * n + 1];
    const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f * width;
    s[2 * n] = mid + side;
    s[2 * n + 1] = mid - side;
  }
}

}  // namespace effects::dsp

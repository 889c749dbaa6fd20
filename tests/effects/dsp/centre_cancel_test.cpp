// Centre cancel: the spectral path through KISS FFT gives what the same steps give through a
// plain iterative radix-2 transform (written here as the reference); the time-domain narrowing;
// an amount changed while sound flows.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "centre_cancel.h"
#include "signal_measures.h"

namespace {

using effects::dsp::CentreCancel;
using Complex = std::complex<double>;

// In-place iterative radix-2: bit reversal, then butterflies; the inverse divided by n.
void Radix2(std::vector<Complex>& x, bool inverse) {
  // Assumes n is a power of two; the bit reversal and the butterfly stages only cover such sizes.
  const std::size_t n = x.size();
  // j keeps the bit-reversed value of i by adding one from the top bit down; for n = 8, i = 1, 2,
  // 3 give j = 4, 2, 6, and the swap only runs when i < j so each pair is exchanged once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    // The forward transform turns by a negative angle and the inverse by a positive one; w is the
    // twiddle step for butterflies spanning len.
    const double angle = (inverse ? 2 : -2) * M_PI / double(len);
    const Complex w(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      Complex t(1, 0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex u = x[i + k], v = x[i + k + len / 2] * t;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
        t *= w;
      }
    }
  }
  if (inverse) {
    for (Complex& c : x) c /= double(n);
  }
}

// The whole spectral path, frame by frame, on interleaved stereo.
std::vector<float> Reference(const std::vector<float>& in, double amount) {
  const int N = CentreCancel::kFrame, H = CentreCancel::kHop;
  std::vector<double> window(N);
  // This window is zero at both ends, i = 0 and i = N - 1.
  for (int i = 0; i < N; ++i) window[i] = (1 - std::cos(2 * M_PI * i / (N - 1))) / 2;
  // ol and orr are rings of 2N output samples into which each frame is overlap-added.
  std::vector<double> bl(N), br(N), ol(2 * N), orr(2 * N);
  // filled counts input samples in bl and br, read is the ring slot of the next output sample, and
  // ready counts finished samples not yet handed out.
  int filled = 0, read = 0, ready = 0;
  std::vector<float> out(in.size());
  for (std::size_t n = 0; n < in.size() / 2; ++n) {
    bl[filled] = in[2 * n];
    br[filled] = in[2 * n + 1];
    if (++filled == N) {
      std::vector<Complex> L(N), R(N);
      for (int i = 0; i < N; ++i) L[i] = bl[i] * window[i], R[i] = br[i] * window[i];
      Radix2(L, false);
      Radix2(R, false);
      for (int k = 0; k <= N / 2; ++k) {
        const Complex M = (L[k] + R[k]) / 2.0, S = (L[k] - R[k]) / 2.0;
        const double r = std::abs(M), t = std::abs(S);
        if (r + t < 1e-10) continue;
        // c is the mid's share of the bin: 1 when L equals R and 0 when L equals -R.
        const double c = r / (r + t + 1e-10);
        double d = std::arg(L[k]) - std::arg(R[k]);
        if (d > M_PI) d -= 2 * M_PI;
        if (d < -M_PI) d += 2 * M_PI;
        // For amount 1 and identical channels, c is about 1 and cos(d) is 1, so g = 0 and the mid
        // is removed; the sign of amount is dropped here.
        const double g = std::max(0.0, 1 - ((std::cos(d) * 0.5 + 0.5) * 0.3 + c * 0.7) * std::fabs(amount));
        L[k] = g * M + S;
        R[k] = g * M - S;
        if (k > 0 && k < N / 2) L[N - k] = std::conj(L[k]), R[N - k] = std::conj(R[k]);
      }
      Radix2(L, true);
      Radix2(R, true);
      for (int j = 0; j < N; ++j) {
        ol[(read + j) % (2 * N)] += L[j].real() * window[j] * 0.5;
        orr[(read + j) % (2 * N)] += R[j].real() * window[j] * 0.5;
      }
      // Output starts only after the first full frame, so the first N - 1 output frames stay zero.
      ready += H;
      // Keeps the last N - H samples so the next frame overlaps this one.
      std::copy(bl.begin() + H, bl.end(), bl.begin());
      std::copy(br.begin() + H, br.end(), br.begin());
      filled = N - H;
    }
    if (ready > 0) {
      out[2 * n] = static_cast<float>(ol[read]);
      out[2 * n + 1] = static_cast<float>(orr[read]);
      // Clears the slot after reading so a later frame can add into it.
      ol[read] = orr[read] = 0;
      read = (read + 1) % (2 * N);
      --ready;
    }
  }
  return out;
}

std::vector<float> Noise(int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 0.2f);
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (std::size_t n = 0; n < s.size() / 2; ++n) {
    // The channels share a centre, and the right one gets extra noise of its own, so they are only
    // partly alike.
    const float centre = g(rng), side = 0.5f * g(rng);
    s[2 * n] = centre + side;
    s[2 * n + 1] = centre - side + 0.3f * g(rng);
  }
  return s;
}

TEST(CentreCancel, TheTransformAgreesWithThePlainRadix2Steps) {
  for (double amount : {1.0, 0.4}) {
    SCOPED_TRACE(amount);
    const std::vector<float> in = Noise(5 * CentreCancel::kFrame, 3);
    const std::vector<float> want = Reference(in, amount);
    CentreCancel cc;
    cc.SetAmount(static_cast<float>(amount));
    std::vector<float> got = in;
    // In uneven blocks, as the mixer hands them over.
    for (int first = 0, step = 1; first < static_cast<int>(got.size() / 2); first += step, step = step * 3 % 997 + 1) {
      cc.Process(got.data() + 2 * first, std::min(step, static_cast<int>(got.size() / 2) - first));
    }
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - want[i])));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(CentreCancel, NarrowingAndNothing) {
  const std::vector<float> in = Noise(1000, 5);
  CentreCancel cc;
  std::vector<float> s = in;
  cc.Process(s.data(), 1000);
  EXPECT_EQ(s, in) << "0 leaves the sound as it is";
  // A negative amount narrows each sample at once: for L = 0.4 and R = 0, m = 0.2 and the left
  // becomes 0.3.
  cc.SetAmount(-0.5f);
  cc.Process(s.data(), 1000);
  for (std::size_t n = 0; n < 1000; ++n) {
    const float m = (in[2 * n] + in[2 * n + 1]) / 2;
    ASSERT_NEAR(s[2 * n], m + (in[2 * n] - m) * 0.5f, 1e-6);
  }
}

}  // namespace

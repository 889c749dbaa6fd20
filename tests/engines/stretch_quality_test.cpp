// The stretch engine on real speech against Rubber Band's two engines (R3 "fine" and R2 "fast",
// through the rubberband program) at 1.5x and 2x. All outputs are scored the same way: the
// log-spectral distance between the original's magnitude spectrogram and the stretched one's,
// resampled in time back to the original's frame count. Lower is better; the figures are printed,
// and the test fails only when ours falls clearly behind R2. Skips without espeak-ng, rubberband
// or ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media.h"
#include "stretch.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

bool Have(const char* tool) {
  return testsupport::Run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

std::vector<float> ReadRaw(const std::string& path) {
  std::vector<char> bytes = testsupport::ReadFileBytes(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Any audio file as mono float at 44.1 kHz, through ffmpeg.
std::vector<float> Decode(const testsupport::TempDir& dir, const std::string& file) {
  std::string raw = dir.file("decoded.raw");
  int rc = testsupport::Run("ffmpeg -v error -y -i '" + file + "' -f f32le -ac 1 -ar 44100 '" +
                            raw + "'");
  return rc == 0 ? ReadRaw(raw) : std::vector<float>{};
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w = std::polar(1.0, -2 * kPi / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Power spectrogram: 2048-sample Hann frames every 512 samples.
using Spectrogram = std::vector<std::vector<double>>;
Spectrogram Spectra(const std::vector<float>& x) {
  const int n = 2048, hop = 512;
  Spectrogram s;
  std::vector<std::complex<double>> buf(n);
  for (size_t start = 0; start + n <= x.size(); start += hop) {
    for (int i = 0; i < n; ++i)
      buf[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * kPi * i / n));
    Fft(buf);
    std::vector<double> p(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) p[k] = std::norm(buf[k]);
    s.push_back(std::move(p));
  }
  return s;
}

// Mean log-spectral distance (dB) over the original's frames within 50 dB of its loudest.
double LogSpectralDistance(const Spectrogram& orig, const Spectrogram& stretched) {
  double loudest = 0, peak_bin = 0;
  std::vector<double> energy(orig.size());
  for (size_t f = 0; f < orig.size(); ++f) {
    for (double v : orig[f]) {
      energy[f] += v;
      peak_bin = std::max(peak_bin, v);
    }
    loudest = std::max(loudest, energy[f]);
  }
  const double floor = peak_bin * 1e-7;  // -70 dB: quieter detail does not count
  double total = 0;
  int frames = 0;
  for (size_t f = 0; f < orig.size(); ++f) {
    if (energy[f] < loudest * 1e-5) continue;
    double pos = double(f) * (stretched.size() - 1) / (orig.size() - 1);
    size_t i = static_cast<size_t>(pos);
    double t = pos - i;
    const auto& a = stretched[i];
    const auto& b = stretched[std::min(i + 1, stretched.size() - 1)];
    double sum = 0;
    for (size_t k = 0; k < orig[f].size(); ++k) {
      double s = (1 - t) * a[k] + t * b[k];
      double d = 10 * std::log10(orig[f][k] + floor) - 10 * std::log10(s + floor);
      sum += d * d;
    }
    total += std::sqrt(sum / orig[f].size());
    ++frames;
  }
  return total / std::max(1, frames);
}

// The whole signal through the engine as the tempo processor drives it, with the latency taken
// off the front so the output lines up with the input.
std::vector<float> OurStretch(const std::vector<float>& in, double speed, int block, int interval,
                              bool split) {
  stretch::Stretch s;
  s.configure(1, block, interval, split);
  int skip = static_cast<int>(std::lround(s.inputLatency() / speed)) + s.outputLatency();
  size_t want = static_cast<size_t>(in.size() / speed);
  std::vector<float> out, zeros(1024, 0.0f), block_out(1024 * 10 + 1);
  for (size_t pos = 0; out.size() < want + skip; pos += 1024) {
    const float* ip[1] = {pos + 1024 <= in.size() ? in.data() + pos : zeros.data()};
    float* op[1] = {block_out.data()};
    int m = static_cast<int>(std::lround(1024 / speed));
    s.process(ip, 1024, op, m);
    out.insert(out.end(), block_out.begin(), block_out.begin() + m);
  }
  return std::vector<float>(out.begin() + skip, out.begin() + skip + want);
}

// The floor any stretcher must beat: windows cut from the input and overlapped at the output's
// spacing with no regard for phase.
std::vector<float> PlainOverlapAdd(const std::vector<float>& in, double speed) {
  const int n = 1024, hop = 256;
  size_t want = static_cast<size_t>(in.size() / speed);
  std::vector<float> out(want + n), norm(want + n);
  for (size_t k = 0; k * hop < want; ++k) {
    size_t from = static_cast<size_t>(k * hop * speed);
    for (int i = 0; i < n && from + i < in.size(); ++i) {
      float w = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n));
      out[k * hop + i] += w * in[from + i];
      norm[k * hop + i] += w;
    }
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = norm[i] > 1e-3f ? out[i] / norm[i] : 0.0f;
  out.resize(want);
  return out;
}

TEST(StretchQuality, SpeechAgainstRubberBand) {
  if (!Have("espeak-ng") || !Have("rubberband") || !Have("ffmpeg"))
    GTEST_SKIP() << "needs espeak-ng, rubberband and ffmpeg";
  testsupport::TempDir dir;
  std::string voice = dir.file("voice.wav"), speech = dir.file("speech.wav");
  ASSERT_EQ(testsupport::Run(
                "espeak-ng -w '" + voice +
                "' \"The quick brown fox jumps over the lazy dog. Chapter two: she packed her "
                "bags, caught the last train, and watched the city lights fade behind the "
                "hills. Nobody said a word until morning.\""),
            0);
  ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -i '" + voice + "' -ar 44100 -ac 1 -c:a pcm_s16le '" +
                             speech + "'"),
            0);
  std::vector<float> original = Decode(dir, speech);
  ASSERT_GT(original.size(), size_t(kRate * 3));
  Spectrogram orig = Spectra(original);

  for (double speed : {1.5, 2.0}) {
    char tempo[16];
    std::snprintf(tempo, sizeof tempo, "%.2f", speed);
    double figure[5];
    const char* names[5] = {"ours (default preset)", "ours (cheaper preset)", "Rubber Band R3",
                            "Rubber Band R2", "plain overlap-add"};
    figure[0] = LogSpectralDistance(
        orig, Spectra(OurStretch(original, speed, kRate * 12 / 100, kRate * 3 / 100, false)));
    figure[1] = LogSpectralDistance(
        orig, Spectra(OurStretch(original, speed, kRate / 10, kRate * 4 / 100, true)));
    for (int engine = 0; engine < 2; ++engine) {
      std::string out = dir.file("rb.wav");
      ASSERT_EQ(testsupport::Run(std::string("rubberband -q ") + (engine ? "--fast" : "--fine") +
                                 " -T " + tempo + " '" + speech + "' '" + out + "' >/dev/null 2>&1"),
                0);
      figure[2 + engine] = LogSpectralDistance(orig, Spectra(Decode(dir, out)));
    }
    std::printf("log-spectral distance at %.1fx (dB, lower is better):\n", speed);
    figure[4] = LogSpectralDistance(orig, Spectra(PlainOverlapAdd(original, speed)));
    for (int i = 0; i < 5; ++i) std::printf("  %-24s %.2f\n", names[i], figure[i]);
    EXPECT_LT(figure[0], 1.5 * figure[3]);
    EXPECT_LT(figure[1], 1.5 * figure[3]);
  }
}

}  // namespace

// The stretch engine on synthetic signals: exact output counts, pitch kept under time-stretch and
// moved by transposition, honest latency, reset and silence, stereo image, onsets, live ratio
// changes, and no allocation while processing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "stretch.h"

// Every allocation of the test binary is counted, so a test can prove process() makes none.
namespace {
// Counts every call to the replaced global operator new below. Relaxed ordering is enough because
// a test only compares the count before and after a run and orders nothing else by it.
std::atomic<long> g_allocations{0};
}
// Replaces the global operator new for the whole test binary. A request for 0 bytes asks malloc
// for 1 so that a usable pointer comes back, and a failed malloc throws bad_alloc as the standard
// operator new must. The default operator new[] forwards here, so array allocations are counted
// too.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes must free with std::free, because every block now comes from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Signal = std::vector<std::vector<float>>;  // per channel
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The tempo processor's two presets at 44.1 kHz.
struct Preset {
  const char* name;
  int block;
  int interval;
  bool split;
};
// 0.12 s blocks (5292 frames) with a 0.03 s interval (1323 frames), computed without splitting.
constexpr Preset kDefault{"default", kRate * 12 / 100, kRate * 3 / 100, false};
// 0.1 s blocks (4410 frames) with a 0.04 s interval (1764 frames), computed in split form.
constexpr Preset kCheaper{"cheaper", kRate / 10, kRate * 4 / 100, true};

void Configure(stretch::Stretch& s, int channels, const Preset& p) {
  s.configure(channels, p.block, p.interval, p.split);
}

// Every channel gets the same samples, and the phase comes from the frame index, so each call
// starts at phase zero.
Signal Sine(int channels, int frames, double freq, float amp = 0.5f) {
  Signal sig(channels, std::vector<float>(frames));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      sig[c][i] = amp * static_cast<float>(std::sin(2 * kPi * freq * i / kRate));
  return sig;
}

// Runs a whole signal through the engine the way the tempo processor does: 1024-frame blocks,
// round(n / speed) output frames each, then enough silence to bring the tail out.
Signal StretchAll(stretch::Stretch& s, const Signal& in, double speed) {
  int channels = static_cast<int>(in.size());
  int frames = static_cast<int>(in[0].size());
  // The input latency, plus the output latency turned back into input frames, plus one more block.
  // This is enough silence to push the last real input through to the output.
  int tail = s.inputLatency() + static_cast<int>(s.outputLatency() * speed) + 1024;
  Signal out(channels);
  std::vector<float> zeros(1024, 0.0f);
  std::vector<std::vector<float>> block_out(channels);
  std::vector<const float*> ip(channels);
  std::vector<float*> op(channels);
  for (int pos = 0; pos < frames + tail; pos += 1024) {
    int n = 1024;
    // For example, speed 1.5 gives lround(682.67) = 683 frames per block. The floor of 1 keeps
    // very high speeds asking for at least one frame, so the total is blocks × m rather than
    // exactly frames / speed.
    int m = std::max(1, static_cast<int>(std::lround(n / speed)));
    for (int c = 0; c < channels; ++c) {
      // Blocks are fed as real input only when a whole 1024-frame block fits. Any other block,
      // including a last partial one, is fed as silence.
      ip[c] = pos + n <= frames ? in[c].data() + pos : zeros.data();
      block_out[c].resize(m);
      op[c] = block_out[c].data();
    }
    s.process(ip.data(), n, op.data(), m);
    for (int c = 0; c < channels; ++c)
      out[c].insert(out[c].end(), block_out[c].begin(), block_out[c].end());
  }
  return out;
}

// Frequency from the zero crossings (linearly interpolated) of x[from, to).
double ZeroCrossingFrequency(const std::vector<float>& x, int from, int to) {
  double first = -1, last = -1;
  int count = 0;
  // Only upward crossings (negative to non-negative) are counted, so each one marks one full
  // period.
  for (int i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // Linear interpolation gives the crossing time. For example, x[i-1] = -0.2 and x[i] = 0.6
      // put the crossing a quarter of the way past frame i-1.
      double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      // A negative first value means no crossing has been found yet. This works as a marker
      // because every real crossing time is at least `from`.
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  // The count minus one whole periods fit between the first and last crossing, and kRate turns
  // frames into Hz.
  return (count - 1) * kRate / (last - first);
}

double Rms(const std::vector<float>& x, int from, int to) {
  double e = 0;
  for (int i = from; i < to; ++i) e += double(x[i]) * x[i];
  // The max guards an empty range, which then gives 0 instead of dividing by zero.
  return std::sqrt(e / std::max(1, to - from));
}

TEST(StretchEngine, WritesExactlyTheOutputCountAskedFor) {
  struct Case {
    int channels, in, out;
  } cases[] = {
      {2, 1024, 512},   // tempo +100 %
      {2, 1024, 4096},  // tempo -75 %
      {2, 1024, 683},   {1, 1024, 103},  {1, 1024, 10240}, {2, 1, 1},  {2, 7, 3},
      {1, 3, 7},        {2, 0, 5},       {2, 5, 0},         {1, 9999, 1}, {2, 1, 9999},
      {3, 1023, 1021},
  };
  for (const Preset& p : {kDefault, kCheaper}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << p.name << " " << c.channels << "ch " << c.in << "->"
                                      << c.out);
      stretch::Stretch s;
      Configure(s, c.channels, p);
      // At least one frame is allocated, so each data() pointer stays valid even when the case
      // asks for zero input frames.
      Signal in = Sine(c.channels, std::max(1, c.in), 300);
      const float sentinel = 12345.0f;
      // Sixteen extra sentinel frames past the requested count catch any write beyond it.
      Signal out(c.channels, std::vector<float>(c.out + 16, sentinel));
      std::vector<const float*> ip;
      std::vector<float*> op;
      for (int ch = 0; ch < c.channels; ++ch) {
        ip.push_back(in[ch].data());
        op.push_back(out[ch].data());
      }
      // Twice: the second call starts from whatever state the first one left.
      for (int round = 0; round < 2; ++round) {
        s.process(ip.data(), c.in, op.data(), c.out);
        for (int ch = 0; ch < c.channels; ++ch) {
          for (int i = 0; i < c.out; ++i) {
            ASSERT_NE(out[ch][i], sentinel) << "frame " << i << " not written";
            ASSERT_TRUE(std::isfinite(out[ch][i]));
            ASSERT_LT(std::fabs(out[ch][i]), 2.0f);
            // The sentinel is restored so that the second round must write every frame again.
            out[ch][i] = sentinel;
          }
          for (int i = c.out; i < c.out + 16; ++i) ASSERT_EQ(out[ch][i], sentinel);
        }
      }
    }
  }
}

TEST(StretchEngine, KeepsPitchUnderStretchAndMovesItByTransposition) {
  struct Case {
    double speed;
    float semitones;
    // Seven semitones is 2^(7/12) ≈ 1.4983.
    double ratio;  // output frequency / input frequency
  } cases[] = {
      {1.5, 0, 1.0}, {2.0, 0, 1.0}, {3.0, 0, 1.0},  {0.5, 0, 1.0},   {1.0, 12, 2.0},
      {1.0, -12, 0.5}, {1.5, 12, 2.0}, {1.5, -12, 0.5}, {1.0, 7, 1.4983},
  };
  for (const Preset& p : {kDefault, kCheaper}) {
    for (const Case& c : cases) {
      for (double freq : {220.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << p.name << " speed " << c.speed << " semitones "
                                        << c.semitones << " " << freq << " Hz");
        stretch::Stretch s;
        Configure(s, 1, p);
        s.setTransposeSemitones(c.semitones, 0);
        Signal out = StretchAll(s, Sine(1, kRate * 2, freq), c.speed);
        // The steady middle of the output, clear of the start and the fade-out.
        int len = static_cast<int>(kRate * 2 / c.speed);
        int from = len / 4 + s.outputLatency(), to = from + len / 2;
        double measured = ZeroCrossingFrequency(out[0], from, to);
        // A 0.5 % tolerance is 1.1 Hz at 220 Hz.
        EXPECT_NEAR(measured / (freq * c.ratio), 1.0, 0.005);
        // The level holds too: a sine of amplitude 0.5 has an RMS of 0.354.
        EXPECT_NEAR(Rms(out[0], from, to), 0.3536, 0.35 * 0.1);
      }
    }
  }
}

TEST(StretchEngine, ImpulseAppearsAfterTheReportedLatency) {
  for (const Preset& p : {kDefault, kCheaper}) {
    SCOPED_TRACE(p.name);
    stretch::Stretch s;
    Configure(s, 1, p);
    Signal in(1, std::vector<float>(kRate, 0.0f));
    in[0][0] = 1.0f;
    Signal out = StretchAll(s, in, 1.0);
    int peak = 0;
    for (int i = 0; i < static_cast<int>(out[0].size()); ++i)
      if (std::fabs(out[0][i]) > std::fabs(out[0][peak])) peak = i;
    // At speed 1, input and output frames line up one to one, so the two latencies add directly
    // into an output position. One interval of slack is allowed.
    int latency = s.inputLatency() + s.outputLatency();
    EXPECT_NEAR(peak, latency, s.intervalSamples()) << "latency " << latency;
    EXPECT_GT(std::fabs(out[0][peak]), 0.5f);
  }
}

TEST(StretchEngine, ResetForgetsThePastAndSilenceStaysSilent) {
  for (const Preset& p : {kDefault, kCheaper}) {
    SCOPED_TRACE(p.name);
    Signal sine = Sine(2, kRate, 440);
    stretch::Stretch fresh;
    Configure(fresh, 2, p);
    Signal expected = StretchAll(fresh, sine, 1.7);

    stretch::Stretch used;
    Configure(used, 2, p);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1, 1);
    Signal loud(2, std::vector<float>(kRate));
    for (auto& ch : loud)
      for (float& v : ch) v = noise(rng);
    // The engine is dirtied with noise, a transposition and a slowdown before reset.
    used.setTransposeSemitones(3, 0);
    StretchAll(used, loud, 0.7);
    used.reset();
    // The transposition is set back explicitly, so this test does not require reset to clear it.
    used.setTransposeSemitones(0, 0);
    Signal got = StretchAll(used, sine, 1.7);
    ASSERT_EQ(got[0].size(), expected[0].size());
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < got[c].size(); ++i) ASSERT_EQ(got[c][i], expected[c][i]) << i;

    // A decaying tone then silence: the tail ends in exact zeros, never in denormal dust.
    Signal fade = Sine(2, kRate, 440);
    for (int i = 0; i < kRate; ++i)
      for (auto& ch : fade) ch[i] *= std::exp(-i / 2000.0f);
    fade[0].resize(kRate * 3, 0.0f);
    fade[1].resize(kRate * 3, 0.0f);
    used.reset();
    Signal tail = StretchAll(used, fade, 1.5);
    for (auto& ch : tail) {
      for (float v : ch) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
      // The last half second of output must be exact zeros.
      for (size_t i = ch.size() - kRate / 2; i < ch.size(); ++i) ASSERT_EQ(ch[i], 0.0f) << i;
    }
  }
}

TEST(StretchEngine, RatioOneRebuildsTheInput) {
  // Speech-like: a harmonic tone with a gliding pitch, in stereo.
  const int frames = kRate * 2;
  Signal in(2, std::vector<float>(frames));
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    double f0 = 120 + 40 * std::sin(2 * kPi * 1.5 * i / kRate);
    phase += 2 * kPi * f0 / kRate;
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
    in[0][i] = static_cast<float>(0.3 * v);
    in[1][i] = static_cast<float>(0.2 * v);
  }
  for (const Preset& p : {kDefault, kCheaper}) {
    SCOPED_TRACE(p.name);
    stretch::Stretch s;
    Configure(s, 2, p);
    Signal out = StretchAll(s, in, 1.0);
    int lat = s.inputLatency() + s.outputLatency();
    double err = 0, ref = 0;
    for (int c = 0; c < 2; ++c)
      for (int i = kRate / 4; i < frames - kRate / 4; ++i) {
        // The output is shifted by the total latency. A quarter second is trimmed at each end to
        // avoid start-up and tail effects.
        double d = out[c][i + lat] - in[c][i];
        err += d * d;
        ref += double(in[c][i]) * in[c][i];
      }
    double snr = 10 * std::log10(ref / err);
    // 30 dB means the error energy is under a thousandth of the signal energy.
    EXPECT_GT(snr, 30) << "reconstruction SNR " << snr << " dB";
  }
}

TEST(StretchEngine, KeepsTheStereoImage) {
  // Right is left turned by 90° and at half level: a wide image that a channel-by-channel
  // vocoder would smear as each channel's phases drift apart.
  const int frames = kRate * 2;
  Signal in(2, std::vector<float>(frames));
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / kRate;
    double l = 0, r = 0;
    for (double f : {180.0, 410.0, 1250.0}) {
      l += 0.2 * std::sin(2 * kPi * f * t);
      r += 0.1 * std::cos(2 * kPi * f * t);
    }
    in[0][i] = static_cast<float>(l);
    in[1][i] = static_cast<float>(r);
  }
  for (double speed : {1.5, 2.5}) {
    SCOPED_TRACE(speed);
    stretch::Stretch s;
    Configure(s, 2, kDefault);
    Signal out = StretchAll(s, in, speed);
    int len = static_cast<int>(frames / speed);
    int from = len / 4 + s.outputLatency(), to = from + len / 2;
    double lr = 0, ll = 0, rr = 0;
    for (int i = from; i < to; ++i) {
      lr += double(out[0][i]) * out[1][i];
      ll += double(out[0][i]) * out[0][i];
      rr += double(out[1][i]) * out[1][i];
    }
    // The right channel was built at half the left's amplitude, so the RMS ratio should stay 0.5.
    EXPECT_NEAR(std::sqrt(rr / ll), 0.5, 0.03);      // level difference kept
    // Sine and cosine at the same frequencies have a near-zero normalised cross-correlation over
    // the window. A drift in the phase between channels would raise it.
    EXPECT_NEAR(lr / std::sqrt(ll * rr), 0.0, 0.05);  // still in quadrature
  }
}

TEST(StretchEngine, KeepsOnsetsSharp) {
  // Clicks (5 ms noise bursts) half a second apart over a quiet hum: each must come out once,
  // with its energy in a short span rather than spread over a window.
  const int frames = kRate * 4, spacing = kRate / 2;
  Signal in(1, std::vector<float>(frames));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  for (int i = 0; i < frames; ++i) in[0][i] = 0.02f * std::sin(2 * kPi * 150 * i / kRate);
  for (int start = spacing; start + spacing <= frames; start += spacing)
    for (int i = 0; i < kRate / 200; ++i) in[0][start + i] += 0.8f * noise(rng);
  for (double speed : {1.5, 2.0}) {
    SCOPED_TRACE(speed);
    stretch::Stretch s;
    Configure(s, 1, kDefault);
    Signal out = StretchAll(s, in, speed);
    int out_spacing = static_cast<int>(spacing / speed);
    // The input latency is divided by speed to count it in output frames, and the output latency
    // is added as it stands.
    int offset = static_cast<int>(s.inputLatency() / speed) + s.outputLatency();
    for (int k = 2; k < 7; ++k) {
      // Click k starts at input frame k × spacing. The window spans one output spacing centred on
      // where it should land.
      int centre = static_cast<int>(k * spacing / speed) + offset;
      int from = centre - out_spacing / 2, to = centre + out_spacing / 2;
      int peak = from;
      for (int i = from; i < to; ++i)
        if (std::fabs(out[0][i]) > std::fabs(out[0][peak])) peak = i;
      double near = 0, all = 0;
      for (int i = from; i < to; ++i) {
        double e = double(out[0][i]) * out[0][i];
        all += e;
        // kRate / 333 = 132 frames, so this measures about ±3 ms around the peak.
        if (std::abs(i - peak) < kRate / 333) near += e;  // ±3 ms
      }
      EXPECT_GT(near / all, 0.6) << "click " << k << " spread out";
    }
  }
}

TEST(StretchEngine, LiveRatioChangesMakeNoClicks) {
  Signal in = Sine(1, kRate * 3, 330);
  for (const Preset& p : {kDefault, kCheaper}) {
    SCOPED_TRACE(p.name);
    stretch::Stretch s;
    Configure(s, 1, p);
    // 10240 frames covers the largest per-call output here, 1024 / 0.8 = 1280.
    std::vector<float> out, block(10240);
    const float* ip[1];
    float* op[1] = {block.data()};
    const double speeds[] = {1.5, 2.0, 0.8, 3.0, 1.0, 2.5};
    for (int pos = 0, call = 0; pos + 1024 <= kRate * 3; pos += 1024, ++call) {
      ip[0] = in[0].data() + pos;
      // The speed changes on every call, cycling through six values, and each call's output count
      // follows it.
      int m = static_cast<int>(std::lround(1024 / speeds[call % 6]));
      s.process(ip, 1024, op, m);
      out.insert(out.end(), block.begin(), block.begin() + m);
    }
    // A 330 Hz sine of amplitude 0.5 moves at most 0.0235 between samples.
    size_t from = s.inputLatency() + s.outputLatency() + 2048;
    float worst = 0;
    for (size_t i = from; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - out[i - 1]));
    // The bound is 2π·330·0.5 / 44100 ≈ 0.0235, with 30 % headroom.
    EXPECT_LT(worst, 0.0235f * 1.3f);
    EXPECT_NEAR(Rms(out, from, out.size()), 0.3536, 0.35 * 0.1);
  }
}

TEST(StretchEngine, ProcessAllocatesNothing) {
  for (const Preset& p : {kDefault, kCheaper}) {
    SCOPED_TRACE(p.name);
    stretch::Stretch s;
    Configure(s, 2, p);
    s.setTransposeSemitones(-3, 0.25f);
    Signal in = Sine(2, 1024, 500);
    Signal out(2, std::vector<float>(10240));
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    // The count is taken after configure, so only allocations made by process and reset are
    // caught.
    long before = g_allocations.load();
    for (int i = 0; i < 60; ++i) {
      // The output count varies across 1..10240 from call to call, covering both small and large
      // requests.
      s.process(ip, 1024, op, 1 + (i * 997) % 10240);
      // A reset mid-run must not allocate either.
      if (i == 30) s.reset();
    }
    EXPECT_EQ(g_allocations.load(), before);
  }
}

TEST(StretchEngine, SplitComputationOnlyDelaysByOneHop) {
  Signal in = Sine(2, kRate, 523);
  for (int i = 0; i < kRate; ++i) in[1][i] *= 0.3f;
  stretch::Stretch whole, split;
  whole.configure(2, kDefault.block, kDefault.interval, false);
  split.configure(2, kDefault.block, kDefault.interval, true);
  // Splitting the computation adds exactly one interval of output latency.
  EXPECT_EQ(split.outputLatency() - whole.outputLatency(), split.intervalSamples());
  Signal a = StretchAll(whole, in, 1.0), b = StretchAll(split, in, 1.0);
  int hop = split.intervalSamples();
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i + hop < kRate; ++i) ASSERT_NEAR(b[c][i + hop], a[c][i], 1e-4f) << i;
}

}  // namespace

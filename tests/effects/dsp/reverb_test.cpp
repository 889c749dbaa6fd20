// The three reverbs: their tails last as long as their time controls say, treble decays by its
// ratio, the environmental reverb's parts arrive when its delays say, a silenced wet path gives
// the input back bit for bit, tails end in exact zeros, parameter jumps do not click, extremes
// stay finite, and mono and extra channels are handled.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dx8_reverb.h"
#include "freeverb.h"
#include "i3dl2_reverb.h"
#include "signal_measures.h"

namespace {

using effects::dsp::Dx8Reverb;
using effects::dsp::Freeverb;
using effects::dsp::I3dl2Reverb;

// An eighth-order Butterworth lowpass or highpass: four biquads, steep enough that a band's
// decay is not masked by a slower one leaking in from next to it.
class Band {
 public:
  Band(bool high, double freq, int rate) {
    for (double q : {0.5098, 0.6013, 0.9000, 2.5629}) stages_.push_back(Make(high, freq, q, rate));
  }
  std::vector<float> operator()(std::vector<float> x) {
    for (Stage& s : stages_) {
      for (float& v : x) {
        const double y = s.b0 * v + s.z1;
        s.z1 = s.b1 * v - s.a1 * y + s.z2;
        s.z2 = s.b2 * v - s.a2 * y;
        v = static_cast<float>(y);
      }
    }
    return x;
  }

 private:
  struct Stage {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  };
  static Stage Make(bool high, double freq, double q, int rate) {
    const double w = 2 * M_PI * freq / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, edge = high ? (1 + c) / 2 : (1 - c) / 2;
    return {edge / a0, (high ? -2 : 2) * edge / a0, edge / a0, -2 * c / a0, (1 - alpha) / a0};
  }
  std::vector<Stage> stages_;
};

template <class Effect>
std::vector<float> Processed(Effect& fx, std::vector<float> s, int channels) {
  fx.Process(s.data(), static_cast<int>(s.size() / channels));
  return s;
}

// The wet left side of the impulse response (the dry impulse taken away).
template <class Effect>
std::vector<float> WetIr(const typename Effect::Params& p, double seconds, int rate) {
  Effect fx;
  fx.Prepare(rate, 2);
  fx.SetParams(p);
  fx.Reset();
  auto left = dsptest::Channel(Processed(fx, dsptest::Impulse(int(seconds * rate), 2), 2), 2, 0);
  left[0] -= 1.0f;
  return left;
}

// Per reverb: settings for the shared tests.
struct FreeverbCase {
  using Effect = Freeverb;
  static Freeverb::Params Base() { return {1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0}; }
  static Freeverb::Params Silent() { return {1.0f, 0.0f, 0.9f, 0.2f, 1.0f, 0}; }
  static Freeverb::Params ShortTail() { return {1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0}; }
  static constexpr int kQuietAfter = 6;  // seconds: its bass decays 60 dB in 0.65 s
  static std::vector<std::pair<Freeverb::Params, Freeverb::Params>> Jumps() {
    return {{{1, 1, 0.1f, 0.5f, 1, 0}, {1, 1, 1.0f, 0.0f, 1, 0}},   // size and damping
            {{1, 0, 0.5f, 0.5f, 1, 0}, {0, 3, 0.5f, 0.5f, 0, 0}},   // levels and width
            {{1, 1, 0.5f, 0.5f, 1, 0}, {1, 1, 0.5f, 0.5f, 1, 1}}};  // freeze
  }
  static std::vector<Freeverb::Params> Extremes() {
    return {{1, 3, 1, 0, 1, 0}, {1, 3, 1, 1, 0, 1}, {0, 3, 0, 0, 0, 0}};
  }
};

struct Dx8Case {
  using Effect = Dx8Reverb;
  static Dx8Reverb::Params Base() { return {0.0f, 0.0f, 1000.0f, 0.5f}; }
  static Dx8Reverb::Params Silent() { return {0.0f, -96.0f, 3000.0f, 0.5f}; }
  static Dx8Reverb::Params ShortTail() { return {0.0f, 0.0f, 300.0f, 0.5f}; }
  static constexpr int kQuietAfter = 3;
  static std::vector<std::pair<Dx8Reverb::Params, Dx8Reverb::Params>> Jumps() {
    return {{{0, 0, 300, 0.9f}, {0, 0, 3000, 0.001f}},  // time and treble
            {{0, -96, 1000, 0.5f}, {0, 0, 1000, 0.5f}}, // reverb level
            {{-96, 0, 1000, 0.5f}, {0, 0, 1000, 0.5f}}};  // input level
  }
  static std::vector<Dx8Reverb::Params> Extremes() {
    return {{0, 0, 3000, 0.999f}, {0, 0, 0.001f, 0.001f}, {0, 0, 3000, 0.001f}};
  }
};

struct I3dl2Case {
  using Effect = I3dl2Reverb;
  static I3dl2Reverb::Params Base() { return {}; }
  static I3dl2Reverb::Params Silent() {
    I3dl2Reverb::Params p;
    p.room = -10000;
    p.reverb = 2000;
    p.reflections = 1000;
    return p;
  }
  static I3dl2Reverb::Params ShortTail() {
    I3dl2Reverb::Params p;
    p.room = 0;
    p.decay_time = 0.3f;
    return p;
  }
  static constexpr int kQuietAfter = 3;
  static std::vector<std::pair<I3dl2Reverb::Params, I3dl2Reverb::Params>> Jumps() {
    I3dl2Reverb::Params a, b;
    a.room = b.room = 0;
    b.decay_time = 8.0f;       // decay, delays and line lengths together
    b.decay_hf_ratio = 2.0f;
    b.reflections_delay = 0.2f;
    b.reverb_delay = 0.09f;
    b.density = 0.0f;
    b.diffusion = 0.0f;
    I3dl2Reverb::Params c = a, d = a, e = a;
    c.room = -10000;           // the whole wet path, then its parts, then its treble
    d.reflections = 1000;
    d.reverb = 2000;
    e.room_hf = -10000;
    e.hf_reference = 20;
    return {{a, b}, {c, a}, {a, d}, {a, e}};
  }
  static std::vector<I3dl2Reverb::Params> Extremes() {
    I3dl2Reverb::Params loud, dull;
    loud.room = 0;
    loud.reverb = 2000;
    loud.reflections = 1000;
    loud.decay_time = 20;
    loud.decay_hf_ratio = 2;
    loud.hf_reference = 20;
    loud.reflections_delay = loud.reverb_delay = 0;
    loud.density = loud.diffusion = 0;
    dull = loud;
    dull.decay_time = 0.1f;
    dull.decay_hf_ratio = 0.1f;
    dull.room_hf = -10000;
    dull.hf_reference = 20000;
    return {loud, dull};
  }
};

template <class Case>
class EveryReverb : public ::testing::Test {};
using Cases = ::testing::Types<FreeverbCase, Dx8Case, I3dl2Case>;
TYPED_TEST_SUITE(EveryReverb, Cases);

// A sine with a little of a second one, so the tail is not one pure tone.
std::vector<float> Music(int frames, int channels, int rate) {
  auto s = dsptest::Sine(440, rate, frames, channels, 0.4f);
  const auto t = dsptest::Sine(3150, rate, frames, channels, 0.1f);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] += t[i];
  return s;
}

TYPED_TEST(EveryReverb, UnpreparedOrSilencedWetGivesTheInputBitForBit) {
  using Effect = typename TypeParam::Effect;
  const auto in = Music(8000, 2, 44100);
  Effect unprepared;
  EXPECT_EQ(Processed(unprepared, in, 2), in);
  for (int channels : {1, 2}) {
    Effect fx;
    fx.Prepare(44100, channels);
    fx.SetParams(TypeParam::Silent());
    fx.Reset();
    const auto mine = Music(20000, channels, 44100);
    EXPECT_EQ(Processed(fx, mine, channels), mine) << channels << " channels";
  }
}

TYPED_TEST(EveryReverb, MonoIsTheLeftOfStereoFurtherChannelsPassAndPrepareStartsAfresh) {
  using Effect = typename TypeParam::Effect;
  const int rate = 22050, frames = rate;
  auto run = [&](int channels) {
    Effect fx;
    fx.Prepare(96000, 8);  // prepared again below, for another stream
    fx.SetParams(TypeParam::Base());
    Processed(fx, Music(1000, 8, 96000), 8);
    fx.Prepare(rate, channels);
    fx.SetParams(TypeParam::Base());
    fx.Reset();
    std::vector<float> in = Music(frames, channels, rate);
    for (int n = 0; n < frames; ++n) {
      for (int c = 2; c < channels; ++c) in[std::size_t(n) * channels + c] = 0.3f * c;
    }
    // Odd block sizes, one of them empty.
    std::vector<float> out = in;
    for (int done = 0, size = 0; done < frames; done += size) {
      size = std::min(frames - done, (done * 7 + 1) % 613);
      fx.Process(out.data() + std::size_t(done) * channels, size);
    }
    return std::make_pair(in, out);
  };
  const auto [stereo_in, stereo] = run(2);
  const auto [mono_in, mono] = run(1);
  const auto [six_in, six] = run(6);
  const auto left = dsptest::Channel(stereo, 2, 0);
  ASSERT_GT(dsptest::RmsDb(left) - dsptest::RmsDb(dsptest::Channel(stereo_in, 2, 0)), -20.0)
      << "no tail heard";
  for (std::size_t n = 0; n < mono.size(); ++n) ASSERT_NEAR(mono[n], left[n], 1e-5) << n;
  for (int c = 0; c < 6; ++c) {
    const auto got = dsptest::Channel(six, 6, c);
    const auto want = c < 2 ? dsptest::Channel(stereo, 2, c) : dsptest::Channel(six_in, 6, c);
    EXPECT_EQ(got, want) << "channel " << c;
  }
}

// The same sound on both channels comes back as two different tails: a wide room, not a
// mono one in the middle.
TYPED_TEST(EveryReverb, StereoTailsAreDecorrelated) {
  using Effect = typename TypeParam::Effect;
  const int rate = 44100;
  Effect fx;
  fx.Prepare(rate, 2);
  fx.SetParams(TypeParam::Base());
  fx.Reset();
  const auto s = Processed(fx, dsptest::Impulse(rate * 2, 2), 2);
  const auto left = dsptest::Channel(s, 2, 0, 1), right = dsptest::Channel(s, 2, 1, 1);
  double lr = 0, ll = 0, rr = 0;
  for (std::size_t n = 0; n < left.size(); ++n) {
    lr += double(left[n]) * right[n];
    ll += double(left[n]) * left[n];
    rr += double(right[n]) * right[n];
  }
  ASSERT_GT(ll * rr, 0.0);
  EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.3);
}

// The tail falls to zero once it is 400 dB down (1e-20), long before float's own smallest
// numbers (1e-38, some 760 dB down) would take it there.
TYPED_TEST(EveryReverb, TailEndsInExactZeros) {
  using Effect = typename TypeParam::Effect;
  const int rate = 8000;
  Effect fx;
  fx.Prepare(rate, 2);
  fx.SetParams(TypeParam::ShortTail());
  fx.Reset();
  auto s = Processed(fx, dsptest::Impulse(rate * (TypeParam::kQuietAfter + 1), 2), 2);
  const std::vector<float> last_second(s.end() - rate * 2, s.end());
  EXPECT_EQ(last_second, std::vector<float>(rate * 2, 0.0f));
}

TYPED_TEST(EveryReverb, ExtremesStayFinite) {
  using Effect = typename TypeParam::Effect;
  for (int rate : {8000, 192000}) {
    for (const auto& p : TypeParam::Extremes()) {
      Effect fx;
      fx.Prepare(rate, 2);
      fx.SetParams(p);
      std::vector<float> s(std::size_t(rate) * 2 * 2);
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i / 2) % 97 < 40 ? 1e6f : -1e6f;
      s = Processed(fx, s, 2);
      for (float v : s) ASSERT_TRUE(std::isfinite(v)) << "rate " << rate;
    }
  }
  // Out-of-range and NaN settings are brought into range.
  Effect fx;
  fx.Prepare(44100, 2);
  typename TypeParam::Effect::Params nan_params = TypeParam::Base();
  float* fields = reinterpret_cast<float*>(&nan_params);
  for (std::size_t i = 0; i < sizeof(nan_params) / sizeof(float); ++i) {
    if (std::is_same_v<Effect, Freeverb> && i == 5) continue;  // the int mode
    fields[i] = i % 2 ? NAN : 1e30f;
  }
  fx.SetParams(nan_params);
  const auto applied = fx.params();
  const float* got = reinterpret_cast<const float*>(&applied);
  for (std::size_t i = 0; i < sizeof(applied) / sizeof(float); ++i) {
    EXPECT_TRUE(std::isfinite(got[i])) << "field " << i;
  }
  for (float v : Processed(fx, Music(44100, 2, 44100), 2)) ASSERT_TRUE(std::isfinite(v));
}

// A sine plays while parameters jump: the largest step between samples around the jump stays
// within what the sound gives before it and after it.
TYPED_TEST(EveryReverb, JumpsDoNotClick) {
  using Effect = typename TypeParam::Effect;
  const int rate = 44100;
  int which = 0;
  for (const auto& [from, to] : TypeParam::Jumps()) {
    Effect fx;
    fx.Prepare(rate, 2);
    fx.SetParams(from);
    fx.Reset();
    auto s = dsptest::Sine(440, rate, rate * 3, 2, 0.5f);
    fx.Process(s.data(), rate);
    fx.SetParams(to);
    fx.Process(s.data() + 2 * rate, 2 * rate);
    for (int c = 0; c < 2; ++c) {
      const auto x = dsptest::Channel(s, 2, c);
      auto step = [&](double a, double b) {
        return dsptest::LargestStep(std::vector<float>(x.begin() + int(a * rate), x.begin() + int(b * rate)));
      };
      // A click sits within the 20 ms glide; what follows is the changed room settling.
      const double calm = std::max(step(0.5, 1.0), step(1.04, 3.0));
      EXPECT_LE(step(0.99, 1.04), calm * 1.1) << "jump " << which << " channel " << c;
    }
    ++which;
  }
}

TEST(Freeverb, TailGrowsWithRoomSize) {
  double last = 0;
  for (float room : {0.0f, 0.5f, 0.9f}) {
    Freeverb::Params p{1, 1, room, 0.5f, 1, 0};
    const double rt = dsptest::Rt60(WetIr<Freeverb>(p, 8, 44100), 44100);
    EXPECT_GT(rt, last * 1.5) << room;
    last = rt;
  }
}

// Once frozen, the tail neither decays nor takes in new sound.
TEST(Freeverb, FreezeHoldsAndMutesTheInput) {
  const int rate = 22050;
  Freeverb a, b;
  for (Freeverb* fx : {&a, &b}) {
    fx->Prepare(rate, 2);
    fx->SetParams({0, 1, 0.5f, 0.5f, 1, 0});
    fx->Reset();
    Processed(*fx, Music(rate / 2, 2, rate), 2);
    fx->SetParams({0, 1, 0.5f, 0.5f, 1, 1});
    Processed(*fx, std::vector<float>(rate / 10 * 2), 2);  // past the glide
  }
  const auto held = Processed(a, std::vector<float>(rate * 10 * 2), 2);
  const auto fed = Processed(b, Music(rate * 10, 2, rate), 2);
  EXPECT_EQ(held, fed);
  const double first = dsptest::RmsDb(dsptest::Channel(held, 2, 0, 0, rate));
  const double tenth = dsptest::RmsDb(dsptest::Channel(held, 2, 0, 9 * rate, 10 * rate));
  EXPECT_GT(first, -40.0);
  // The eight held combs beat against each other, so the level wanders a little; unfrozen, it
  // would have fallen by hundreds of decibels.
  EXPECT_NEAR(tenth, first, 2.0);
}

// The tail's RT60 against the setting, with the treble ratio out of the way (full band), and
// the treble's decay near the reference frequency against the low band's.
TEST(Dx8Reverb, DecayFollowsTimeAndTrebleRatio) {
  const int rate = 44100;
  for (float seconds : {0.3f, 1.0f, 2.5f}) {
    const auto ir = WetIr<Dx8Reverb>({0, 0, seconds * 1000, 0.999f}, seconds * 1.5 + 0.3, rate);
    EXPECT_NEAR(dsptest::Rt60(ir, rate), seconds, 0.15 * seconds);
  }
  for (float ratio : {0.5f, 0.2f}) {
    const auto ir = WetIr<Dx8Reverb>({0, 0, 1500, ratio}, 2.5, rate);
    const double low = dsptest::Rt60(Band(false, 1000, rate)(ir), rate);
    const double high = dsptest::Rt60(Band(false, 5500, rate)(Band(true, 4500, rate)(ir)), rate);
    EXPECT_NEAR(low, 1.5, 0.15 * 1.5) << ratio;
    EXPECT_NEAR(high / low, ratio, 0.2 * ratio);
  }
}

TEST(I3dl2Reverb, DecayFollowsTimeAndTrebleRatio) {
  const int rate = 44100;
  I3dl2Reverb::Params p;
  p.room = p.room_hf = p.reverb = 0;
  p.reflections = -10000;
  for (float seconds : {0.3f, 1.0f, 2.5f, 6.0f}) {
    p.decay_time = seconds;
    p.decay_hf_ratio = 1.0f;
    EXPECT_NEAR(dsptest::Rt60(WetIr<I3dl2Reverb>(p, seconds * 1.5 + 0.3, rate), rate), seconds,
                0.15 * seconds);
  }
  p.decay_time = 1.0f;
  for (float ratio : {0.3f, 0.6f, 2.0f}) {
    p.decay_hf_ratio = ratio;
    const auto ir = WetIr<I3dl2Reverb>(p, 1.5 * std::max(1.0f, ratio) + 0.3, rate);
    const double low = dsptest::Rt60(Band(false, 1000, rate)(ir), rate);
    const double high = dsptest::Rt60(Band(false, 5500, rate)(Band(true, 4500, rate)(ir)), rate);
    EXPECT_NEAR(low, 1.0, 0.15) << ratio;
    EXPECT_NEAR(high / low, ratio, 0.2 * ratio);
  }
}

// The first reflection comes exactly reflections_delay after the input; the late part exactly
// reflections_delay + reverb_delay after it, building up at once.
TEST(I3dl2Reverb, PartsArriveAfterTheirDelays) {
  const int rate = 44100;
  I3dl2Reverb::Params p;
  p.room = p.room_hf = 0;
  p.reflections_delay = 0.05f;
  p.reverb_delay = 0.03f;
  auto first_sound = [&](const std::vector<float>& x) {
    for (std::size_t n = 0; n < x.size(); ++n) {
      if (x[n] != 0.0f) return int(n);
    }
    return -1;
  };
  p.reverb = -10000;
  EXPECT_EQ(first_sound(WetIr<I3dl2Reverb>(p, 0.3, rate)), int(0.05 * rate));
  p.reverb = 0;
  p.reflections = -10000;
  const auto late = WetIr<I3dl2Reverb>(p, 0.3, rate);
  const int start = int(0.08 * rate);
  EXPECT_EQ(first_sound(late), start);
  auto window_db = [&](double from, double to) {
    return dsptest::RmsDb(dsptest::Channel(late, 1, 0, start + int(from * rate), start + int(to * rate)));
  };
  EXPECT_GT(window_db(0, 0.02), window_db(0.02, 0.06) - 6.0);
}

}  // namespace

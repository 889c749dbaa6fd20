// The effect chain through decoding channels (no device): stereo width, centre cancel and the
// volume stage on real decoded samples, float and 16-bit; mono files; the built-in effects
// attached, switched and updated from the parameter values; the toggle keys' announcements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio.h"
#include "builtin_effects.h"
#include "dsp_chain.h"
#include "effect_settings.h"
#include "media.h"
#include "recording_shell.h"

namespace {

using effects::Settings;

constexpr int kRate = 44100;

class DspChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    // A stereo file with different left and right: a 440 Hz sine left, 1000 Hz right.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t):s=44100:d=1' "
                               "-c:a pcm_f32le '" + dir_->file("wide.wav") + "'"),
              0);
    // A centred voice-like sine with a quiet hard-left sine beside it.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*700*t)+0.1*sin(2*PI*300*t)|0.5*sin(2*PI*700*t):s=44100:d=2' "
                               "-c:a pcm_f32le '" + dir_->file("centred.wav") + "'"),
              0);
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("mono.wav"), 440, 1.0, kRate, 1, "-c:a pcm_f32le"));
    // An impulse, then silence: 1 s.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i 'aevalsrc=if(eq(n\\,0)\\,0.5\\,0)|if(eq(n\\,0)\\,0.5\\,0):s=44100:d=1' "
                               "-c:a pcm_f32le '" + dir_->file("impulse.wav") + "'"),
              0);
    effects::RegisterBuiltInEffects();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { effects::ResetSettings(); }
  void TearDown() override {
    effects::RemoveDspChain();
    effects::SetVolumeStage(1.0f, false, false);
    effects::ResetSettings();
  }

  // Every sample of `file` through the chain (with `chain`), as float; with `pcm16` the channel
  // is made with 16-bit samples and read as such.
  static std::vector<float> Decode(const std::string& file, bool chain, bool pcm16 = false) {
    const audio::DWORD flags = audio::STREAM_DECODE | (pcm16 ? 0 : audio::SAMPLE_FLOAT);
    audio::HSTREAM s = audio::StreamCreateFile(dir_->file(file), 0, 0, flags);
    EXPECT_NE(s, 0u) << file;
    if (chain) effects::ApplyDspChain(s);
    std::vector<float> all;
    std::vector<float> f(4096);
    std::vector<short> p(4096);
    for (;;) {
      const audio::DWORD got = pcm16 ? audio::ChannelGetData(s, p.data(), 8192)
                                     : audio::ChannelGetData(s, f.data(), 16384);
      if (got == static_cast<audio::DWORD>(-1)) break;
      if (pcm16) {
        for (std::size_t i = 0; i < got / 2; ++i) all.push_back(p[i] / 32768.0f);
      } else {
        all.insert(all.end(), f.begin(), f.begin() + got / 4);
      }
    }
    effects::RemoveDspChain();
    audio::StreamFree(s);
    return all;
  }
  static void Set(int id, float value) {
    effects::StoreEffectValue(id, value);
    effects::UpdateDspParam(id);
  }

  const std::string& LastSpoken() const { return shell_.spoken.back(); }

  static testsupport::TempDir* dir_;
  testsupport::RecordingShell shell_;
};
testsupport::TempDir* DspChainTest::dir_ = nullptr;

double Rms(const std::vector<float>& s, int channels, int channel, std::size_t first, std::size_t last) {
  double sum = 0;
  for (std::size_t n = first; n < last; ++n) sum += double(s[n * channels + channel]) * s[n * channels + channel];
  return std::sqrt(sum / double(last - first));
}

TEST_F(DspChainTest, StereoWidth) {
  const std::vector<float> dry = Decode("wide.wav", false);
  Settings().DspEnabled[effects::kStereoWidth] = true;
  Set(26, 100);
  EXPECT_EQ(Decode("wide.wav", true), dry) << "100 % is bit-identical";
  Set(26, 0);
  const std::vector<float> mono = Decode("wide.wav", true);
  ASSERT_EQ(mono.size(), dry.size());
  for (std::size_t i = 0; i < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]) << i;
  Set(26, 200);
  const std::vector<float> wide = Decode("wide.wav", true);
  for (std::size_t i = 0; i < wide.size(); i += 2) {
    ASSERT_NEAR(wide[i] + wide[i + 1], dry[i] + dry[i + 1], 1e-6) << "mid kept";
    ASSERT_NEAR(wide[i] - wide[i + 1], 2 * (dry[i] - dry[i + 1]), 1e-6) << "side doubled";
  }
  // The same on a channel of 16-bit samples.
  const std::vector<float> mono16 = Decode("wide.wav", true, true);
  Set(26, 0);
  const std::vector<float> narrowed16 = Decode("wide.wav", true, true);
  for (std::size_t i = 0; i < narrowed16.size(); i += 2) ASSERT_EQ(narrowed16[i], narrowed16[i + 1]) << i;
  EXPECT_NE(mono16, narrowed16);
}

TEST_F(DspChainTest, CentreCancel) {
  const std::vector<float> dry = Decode("centred.wav", false);
  Settings().DspEnabled[effects::kCentreCancel] = true;
  Set(27, 0);
  EXPECT_EQ(Decode("centred.wav", true), dry) << "0 % is bit-identical";
  Set(27, -100);
  const std::vector<float> mono = Decode("centred.wav", true);
  for (std::size_t i = 0; i < mono.size(); i += 2) ASSERT_NEAR(mono[i], mono[i + 1], 1e-7) << i;

  Set(27, 100);
  const std::vector<float> removed = Decode("centred.wav", true);
  ASSERT_EQ(removed.size(), dry.size());
  const std::size_t frames = dry.size() / 2;
  // The first 4096 frames are the stage's delay: silence.
  EXPECT_EQ(Rms(removed, 2, 0, 0, 3072), 0.0);
  // After it, the right channel held only the centred sine: what is left of it.
  const double before = Rms(dry, 2, 1, 8192, frames - 8192);
  const double after = Rms(removed, 2, 1, 8192, frames - 8192);
  const double residual_db = 20 * std::log10(after / before);
  std::printf("centre cancel +100 %%: centred sine residual %.1f dB\n", residual_db);
  EXPECT_LT(residual_db, -20);
  // The off-centre sine (left only) stays audible.
  const double left_after = Rms(removed, 2, 0, 8192, frames - 8192);
  EXPECT_GT(20 * std::log10(left_after / (0.1 / std::sqrt(2.0))), -6);
}

TEST_F(DspChainTest, AMonoFileIsLeftToTheVolumeStage) {
  const std::vector<float> dry = Decode("mono.wav", false);
  Settings().DspEnabled[effects::kStereoWidth] = true;
  Settings().DspEnabled[effects::kCentreCancel] = true;
  Set(26, 0);
  Set(27, 100);
  EXPECT_EQ(Decode("mono.wav", true), dry);
  effects::SetVolumeStage(2.0f, false, false);
  const std::vector<float> louder = Decode("mono.wav", true);
  ASSERT_EQ(louder.size(), dry.size());
  for (std::size_t i = 0; i < dry.size(); ++i) ASSERT_FLOAT_EQ(louder[i], dry[i] * 4) << i;
}

TEST_F(DspChainTest, TheVolumeStageOnSixteenBitSamples) {
  const std::vector<float> dry = Decode("wide.wav", false, true);
  effects::SetVolumeStage(1.0f, false, false);
  EXPECT_EQ(Decode("wide.wav", true, true), dry);
  effects::SetVolumeStage(2.0f, false, false);  // x4: the 0.4 sine clips at full scale
  const std::vector<float> loud = Decode("wide.wav", true, true);
  ASSERT_EQ(loud.size(), dry.size());
  for (std::size_t i = 0; i < dry.size(); ++i) {
    const float want = std::trunc(std::clamp(dry[i] * 4, -1.0f, 1.0f) * 32767.0f) / 32768.0f;
    ASSERT_NEAR(loud[i], want, 1.5 / 32768) << i;
  }
}

// The echo switched on through its key while a stream is on the chain: the impulse comes back
// after the delay, at the mix's level; a new mix reaches the attached echo at once.
TEST_F(DspChainTest, TheEchoIsAttachedSwitchedAndUpdated) {
  Set(14, 100);  // ms
  Set(15, 0);    // no feedback: one repeat
  Set(16, 50);   // half dry, half wet
  audio::HSTREAM s = audio::StreamCreateFile(dir_->file("impulse.wav"), 0, 0,
                                             audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  effects::ApplyDspChain(s);
  effects::ToggleDspEffect(effects::kEcho);
  EXPECT_EQ(LastSpoken(), "Echo enabled");
  std::vector<float> out(kRate * 2);
  for (std::size_t got = 0; got < out.size() / 2;) {
    const audio::DWORD bytes = audio::ChannelGetData(s, out.data() + got, static_cast<audio::DWORD>((out.size() - got) * 4));
    ASSERT_NE(bytes, static_cast<audio::DWORD>(-1));
    got += bytes / 4;
  }
  const std::size_t delay = kRate / 10;
  EXPECT_NEAR(out[0], 0.25f, 1e-4) << "dry: (1 - 50 %) of 0.5";
  EXPECT_NEAR(out[2 * delay], 0.25f, 1e-3) << "the repeat";
  effects::ToggleDspEffect(effects::kEcho);
  EXPECT_EQ(LastSpoken(), "Echo disabled");
  EXPECT_FALSE(effects::IsDspEffectEnabled(effects::kEcho));
  effects::RemoveDspChain();
  audio::StreamFree(s);
}

TEST_F(DspChainTest, TheReverbKeyCyclesItsVariants) {
  for (const char* want : {"Reverb: Freeverb", "Reverb: DX8 Reverb", "Reverb: I3DL2 Reverb", "Reverb: Off"}) {
    effects::ToggleDspEffect(effects::kReverb);
    EXPECT_EQ(LastSpoken(), want);
  }
  EXPECT_EQ(Settings().ReverbAlgorithm, 0);
  EXPECT_FALSE(effects::IsDspEffectEnabled(effects::kReverb));
  // Each variant attaches and leaves a tail after the impulse; off leaves none.
  for (int algorithm = 0; algorithm <= 3; ++algorithm) {
    SCOPED_TRACE(algorithm);
    effects::SetReverbAlgorithm(algorithm);
    const std::vector<float> out = Decode("impulse.wav", true);
    const double tail = Rms(out, 2, 0, kRate / 10, kRate / 2);
    if (algorithm == 0) {
      EXPECT_EQ(tail, 0.0);
    } else {
      EXPECT_GT(tail, 1e-5);
    }
  }
}

// The EQ's centre frequencies are read when it is attached: a changed one waits for that.
TEST_F(DspChainTest, EqBandsBoostTheirCentres) {
  ASSERT_TRUE(testsupport::MakeSine(dir_->file("bass.wav"), 100, 1.0, kRate, 2, "-c:a pcm_f32le"));
  const std::vector<float> dry = Decode("bass.wav", false);
  Settings().EQBassFreq = 100;
  Settings().DspEnabled[effects::kEq] = true;
  Set(18, 12);
  const std::vector<float> boosted = Decode("bass.wav", true);
  const std::size_t frames = dry.size() / 2;
  const double gain = 20 * std::log10(Rms(boosted, 2, 0, kRate / 4, frames) / Rms(dry, 2, 0, kRate / 4, frames));
  EXPECT_NEAR(gain, 12, 0.5);
  Set(17, -6);  // the preamp
  const std::vector<float> lower = Decode("bass.wav", true);
  const double with_preamp =
      20 * std::log10(Rms(lower, 2, 0, kRate / 4, frames) / Rms(dry, 2, 0, kRate / 4, frames));
  EXPECT_NEAR(with_preamp, 6, 0.5);

  // A centre changed while the EQ is attached changes nothing until it is attached again.
  Set(17, 0);
  audio::HSTREAM s = audio::StreamCreateFile(dir_->file("bass.wav"), 0, 0,
                                             audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  effects::ApplyDspChain(s);
  Settings().EQBassFreq = 5000;
  Set(18, 12);  // rewrites the band's gain only
  std::vector<float> out(frames * 2);
  for (std::size_t got = 0; got < out.size();) {
    const audio::DWORD bytes = audio::ChannelGetData(s, out.data() + got, static_cast<audio::DWORD>((out.size() - got) * 4));
    ASSERT_NE(bytes, static_cast<audio::DWORD>(-1));
    got += bytes / 4;
  }
  const double still = 20 * std::log10(Rms(out, 2, 0, kRate / 4, frames) / Rms(dry, 2, 0, kRate / 4, frames));
  EXPECT_NEAR(still, 12, 0.5) << "the band stays at 100 Hz";
  effects::SetDspEffectEnabled(effects::kEq, false);
  effects::SetDspEffectEnabled(effects::kEq, true);  // attached again: now at 5 kHz
  effects::RemoveDspChain();
  audio::StreamFree(s);
  const std::vector<float> moved = Decode("bass.wav", true);
  const double away = 20 * std::log10(Rms(moved, 2, 0, kRate / 4, frames) / Rms(dry, 2, 0, kRate / 4, frames));
  EXPECT_NEAR(away, 0, 0.5) << "100 Hz is far from a band at 5 kHz";
}

// Mono and balance in the output stage: mono sums the channels; the balance (part of the stereo
// image: it acts while the stereo width is on) lowers one side only, and a change glides.
TEST_F(DspChainTest, MonoAndBalance) {
  const std::vector<float> dry = Decode("wide.wav", false);
  effects::ToggleMono();
  EXPECT_EQ(LastSpoken(), "Mono on");
  const std::vector<float> mono = Decode("wide.wav", true);
  for (std::size_t i = 0; i < mono.size(); i += 2) {
    ASSERT_EQ(mono[i], mono[i + 1]) << i;
    ASSERT_FLOAT_EQ(mono[i], (dry[i] + dry[i + 1]) / 2) << i;
  }
  effects::ToggleMono();
  EXPECT_EQ(LastSpoken(), "Mono off");
  EXPECT_FALSE(Settings().Mono);

  Set(effects::kBalance, -100);
  EXPECT_EQ(Decode("wide.wav", true), dry) << "the balance waits for the stereo width switch";
  effects::SetDspEffectEnabled(effects::kStereoWidth, true);
  const std::vector<float> left = Decode("wide.wav", true);
  for (std::size_t i = 0; i < left.size(); i += 2) {
    ASSERT_EQ(left[i], dry[i]) << i;
    ASSERT_EQ(left[i + 1], 0.0f) << i;
  }
  Set(effects::kBalance, 50);
  const std::vector<float> right = Decode("wide.wav", true);
  for (std::size_t i = 0; i < right.size(); i += 2) {
    ASSERT_FLOAT_EQ(right[i], dry[i] * 0.5f) << i;
    ASSERT_EQ(right[i + 1], dry[i + 1]) << i;
  }

  // A change while sound flows glides: on a steady sine the largest step stays what the sine has.
  Set(effects::kBalance, 0);
  audio::HSTREAM s = audio::StreamCreateFile(dir_->file("wide.wav"), 0, 0,
                                             audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  effects::ApplyDspChain(s);
  std::vector<float> out, block(2048);
  for (int n = 0; n < 20; ++n) {
    if (n == 10) Set(effects::kBalance, -100);  // the right side goes, mid-stream
    ASSERT_EQ(audio::ChannelGetData(s, block.data(), 8192), 8192u);
    out.insert(out.end(), block.begin(), block.end());
  }
  effects::RemoveDspChain();
  audio::StreamFree(s);
  double step = 0, sine_step = 0;
  for (std::size_t i = 3; i < out.size(); i += 2) step = std::max(step, double(std::fabs(out[i] - out[i - 2])));
  for (std::size_t i = 3; i < dry.size(); i += 2) sine_step = std::max(sine_step, double(std::fabs(dry[i] - dry[i - 2])));
  EXPECT_LE(step, sine_step * 1.01);
}

// Loudness levelling's limiter, last in the output stage: a sine raised 24 dB by the volume stays
// under -1 dBFS once the limiter is on, and switching it on while sound flows crossfades.
TEST_F(DspChainTest, TheLevellingLimiterKeepsPeaksUnderTheCeiling) {
  const float ceiling = std::pow(10.0f, -1.0f / 20);
  effects::SetVolumeStage(4.0f, false, false);  // x16: the 0.4 sine peaks at 6.4
  effects::SetLevellingLimiter(true);
  const std::vector<float> limited = Decode("wide.wav", true);
  float peak = 0;
  // After the first look-ahead the limiter holds every sample (and the points between them).
  for (std::size_t i = kRate / 50; i < limited.size(); ++i) peak = std::max(peak, std::fabs(limited[i]));
  EXPECT_LE(peak, ceiling * 1.001f);
  EXPECT_GT(peak, ceiling * 0.95f);

  // Switched on mid-stream: the sound goes from 6.4 to the ceiling in 20 ms with no step larger
  // than the raised sine's own.
  effects::SetLevellingLimiter(false);
  audio::HSTREAM s = audio::StreamCreateFile(dir_->file("wide.wav"), 0, 0,
                                             audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  effects::ApplyDspChain(s);
  std::vector<float> out, block(2048);
  for (int n = 0; n < 20; ++n) {
    if (n == 10) effects::SetLevellingLimiter(true);
    ASSERT_EQ(audio::ChannelGetData(s, block.data(), 8192), 8192u);
    out.insert(out.end(), block.begin(), block.end());
  }
  effects::RemoveDspChain();
  audio::StreamFree(s);
  effects::SetLevellingLimiter(false);
  const std::vector<float> dry = Decode("wide.wav", false);
  double step = 0, sine_step = 0;
  for (std::size_t i = 2; i < out.size(); i += 2) step = std::max(step, double(std::fabs(out[i] - out[i - 2])));
  for (std::size_t i = 2; i < dry.size(); i += 2) sine_step = std::max(sine_step, 16 * double(std::fabs(dry[i] - dry[i - 2])));
  EXPECT_LE(step, sine_step * 1.01);
  float tail = 0;
  for (std::size_t i = out.size() - 4096; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
  EXPECT_LE(tail, ceiling * 1.001f);
}

}  // namespace

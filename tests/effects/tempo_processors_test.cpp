// The speech speed-up and spectral stretch processors on real decoded files (their output read
// as a decoding channel): speeds and output counts, the frequency kept, the end reached after
// the engines' tails, seeks that leave nothing from before them, skipped silence below them, the
// factory, and tempo, pitch and seek changes while the mixing thread plays the output (for the
// thread sanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "effect_settings.h"
#include "media.h"
#include "tempo.h"

namespace {

constexpr int kRate = 44100;

class TempoProcessorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(File("sine.wav"), 440, 4.0, kRate, 2, "-c:a pcm_f32le"));
    // 440 Hz for 2 s, then 880 Hz for 2 s: where a seek lands is heard.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i "
                               "'aevalsrc=0.5*sin(2*PI*if(lt(t\\,2)\\,440\\,880)*t):s=44100:d=4' -ac 2 "
                               "-c:a pcm_f32le '" + File("two.wav") + "'"),
              0);
    // A tone, 3 s of silence, a tone: a pause that skipping silence shortens.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -y -f lavfi -i "
                               "'aevalsrc=0.5*sin(2*PI*440*t)*lt(mod(t\\,4)\\,1):s=44100:d=5' -ac 2 "
                               "-c:a pcm_f32le '" + File("gap.wav") + "'"),
              0);
    // A rate the speech stream does not take.
    ASSERT_TRUE(testsupport::MakeSine(File("low.wav"), 300, 1.0, 3000, 1, "-c:a pcm_f32le"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string File(const std::string& name) { return dir_->file(name); }

  void SetUp() override {
    ASSERT_TRUE(audio::Init(0, kRate, 0));
    effects::ResetSettings();
    effects::PullProcessor::SetDecodingOutputForTesting(true);
  }
  void TearDown() override {
    effects::DestroyTempoProcessor();
    if (source_) audio::StreamFree(source_);
    effects::PullProcessor::SetDecodingOutputForTesting(false);
    audio::Free();
  }

  // The processor of `algorithm` on `file` at `tempo`; its output stream.
  audio::HSTREAM Open(int algorithm, const std::string& file, float tempo = 0, float pitch = 0) {
    source_ = audio::StreamCreateFile(File(file), 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    EXPECT_NE(source_, 0u);
    effects::SelectTempoAlgorithm(algorithm);
    effects::DestroyTempoProcessor();
    effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
    tp->SetTempo(tempo);
    tp->SetPitch(pitch);
    audio::ChannelInfo info;
    audio::ChannelGetInfo(source_, &info);
    return tp->Create(source_, static_cast<float>(info.freq));
  }
  // Up to `frames` frames of the output (all of it when -1), stereo.
  static std::vector<float> Read(audio::HSTREAM output, long frames = -1) {
    std::vector<float> all, block(2048 * 2);
    while (frames < 0 || static_cast<long>(all.size() / 2) < frames) {
      const audio::DWORD got = audio::ChannelGetData(output, block.data(), block.size() * sizeof(float));
      if (got == static_cast<audio::DWORD>(-1) || got == 0) break;
      all.insert(all.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    if (frames >= 0 && static_cast<long>(all.size() / 2) > frames) all.resize(frames * 2);
    return all;
  }
  static double Frequency(const std::vector<float>& v, std::size_t from, std::size_t frames) {
    return testsupport::MeasureFrequency(v.data() + from * 2, frames, 2, kRate);
  }

  static testsupport::TempDir* dir_;
  audio::HSTREAM source_ = 0;
};
testsupport::TempDir* TempoProcessorsTest::dir_ = nullptr;

TEST(TempoProcessorSpeeds, SpeedyClampsAndSignalsmithCountsFrames) {
  struct Speed {
    float tempo, rate, speed;
  };
  for (const Speed& c : {Speed{0, 1, 1}, Speed{200, 1, 3}, Speed{200, 2.5f, 6}, Speed{-75, 1, 0.25f},
                         Speed{-75, 0.2f, 0.1f}, Speed{50, 1.5f, 2.25f}}) {
    EXPECT_FLOAT_EQ(effects::SpeedyProcessor::EngineSpeed(c.tempo, c.rate), c.speed) << c.tempo << " " << c.rate;
  }
  struct Count {
    int input;
    float tempo, rate;
    int output;
  };
  for (const Count& c : {Count{1024, 100, 1, 512}, Count{1024, -75, 1, 4096}, Count{1024, 0, 1, 1024},
                         Count{1024, 200, 10, 102}, Count{1, 200, 1, 1}, Count{1000, 50, 1, 667}}) {
    EXPECT_EQ(effects::SignalsmithProcessor::OutputFrames(c.input, c.tempo, c.rate), c.output)
        << c.input << " " << c.tempo << " " << c.rate;
  }
}

TEST_F(TempoProcessorsTest, BothEnginesPlayTheWholeFileFasterAtItsOwnPitchAndEnd) {
  for (int algorithm : {1, 2}) {
    for (bool nonlinear : {false, true}) {
      if (algorithm == 2 && nonlinear) continue;
      SCOPED_TRACE("algorithm " + std::to_string(algorithm) + (nonlinear ? " nonlinear" : ""));
      effects::Settings().NonlinearSpeedup = nonlinear;
      const audio::HSTREAM out = Open(algorithm, "sine.wav", 100);
      ASSERT_NE(out, 0u);
      EXPECT_EQ(effects::CurrentTempoProcessor()->AlgorithmId(), algorithm);
      EXPECT_TRUE(effects::CurrentTempoProcessor()->IsActive());
      EXPECT_NEAR(effects::CurrentTempoProcessor()->GetLengthSeconds(), 4.0, 0.001);
      const std::vector<float> v = Read(out);
      // 4 s at double speed, and the stream ends after it (its tail zero-filled to a block).
      EXPECT_NEAR(v.size() / 2.0 / kRate, 2.0, 0.1);
      EXPECT_EQ(audio::ChannelGetData(out, nullptr, 0), static_cast<audio::DWORD>(-1));
      EXPECT_NEAR(Frequency(v, kRate / 4, kRate), 440.0, 2.2);
      EXPECT_NEAR(effects::CurrentTempoProcessor()->GetPositionSeconds(), 4.0, 0.05);
      effects::DestroyTempoProcessor();
      audio::StreamFree(source_);
      source_ = 0;
    }
  }
}

TEST_F(TempoProcessorsTest, PitchMovesTheToneAndKeepsTheTime) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    const audio::HSTREAM out = Open(algorithm, "sine.wav", 0, 12);
    ASSERT_NE(out, 0u);
    const std::vector<float> v = Read(out);
    EXPECT_NEAR(v.size() / 2.0 / kRate, 4.0, 0.1);
    EXPECT_NEAR(Frequency(v, kRate / 2, kRate), 880.0, 4.4);
    effects::DestroyTempoProcessor();
    audio::StreamFree(source_);
    source_ = 0;
  }
}

TEST_F(TempoProcessorsTest, ASeekLeavesNothingFromBeforeIt) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    const audio::HSTREAM out = Open(algorithm, "two.wav", 50);
    ASSERT_NE(out, 0u);
    Read(out, kRate / 2);  // well inside the 440 Hz half, with more made and waiting
    effects::CurrentTempoProcessor()->SetPositionSeconds(3.0);
    EXPECT_NEAR(effects::CurrentTempoProcessor()->GetPositionSeconds(), 3.0, 0.01);
    const std::vector<float> after = Read(out, kRate / 2);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kRate));
    // From the first sound after the engine's start on, only the 880 Hz half is heard.
    std::size_t first = 0;
    while (first < after.size() / 2 && std::fabs(after[first * 2]) < 0.05f) ++first;
    ASSERT_LT(first, static_cast<std::size_t>(kRate / 5));
    EXPECT_NEAR(Frequency(after, first + kRate / 20, kRate / 8), 880.0, 4.4);
    effects::DestroyTempoProcessor();
    audio::StreamFree(source_);
    source_ = 0;
  }
}

// Skipping silence sits below the tempo stage: both engines play the shortened programme.
TEST_F(TempoProcessorsTest, SkippedSilenceIsSkippedThroughBothEngines) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    source_ = audio::StreamCreateFile(File("gap.wav"), 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    ASSERT_TRUE(audio::StreamSetSilenceSkip(source_, 500));
    effects::SelectTempoAlgorithm(algorithm);
    effects::DestroyTempoProcessor();
    effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
    tp->SetTempo(100);
    const audio::HSTREAM out = tp->Create(source_, kRate);
    ASSERT_NE(out, 0u);
    const std::vector<float> v = Read(out);
    const double saved = audio::StreamGetSilenceSkipped(source_);
    // 3 s of pause kept as 0.5 s: 2.5 s less of a 5 s file, then twice as fast.
    EXPECT_NEAR(saved, 2.5, 0.125);
    EXPECT_NEAR(v.size() / 2.0 / kRate, (5.0 - saved) / 2, 0.1);
    EXPECT_NEAR(tp->GetLengthSeconds(), 5.0, 0.001);  // positions stay the file's
    effects::DestroyTempoProcessor();
    audio::StreamFree(source_);
    source_ = 0;
  }
}

TEST_F(TempoProcessorsTest, ARateTheSpeechStreamRefusesFailsTheCreate) {
  EXPECT_EQ(Open(1, "low.wav"), 0u);
  EXPECT_FALSE(effects::CurrentTempoProcessor()->IsActive());
  EXPECT_EQ(effects::CurrentTempoProcessor()->GetPositionSeconds(), 0.0);
}

TEST_F(TempoProcessorsTest, TheFactoryMakesEachAlgorithm) {
  for (int id : {0, 1, 2, 7, -1}) {
    effects::SelectTempoAlgorithm(id);
    effects::DestroyTempoProcessor();
    EXPECT_EQ(effects::CurrentTempoProcessor()->AlgorithmId(), id == 1 || id == 2 ? id : 0) << id;
  }
}

// Played by the mixing thread while the UI thread changes tempo and pitch and seeks: the locking
// keeps engine calls, the queue and seeks apart (the thread sanitizer watches this).
TEST_F(TempoProcessorsTest, ChangesWhilePlayingAreSafe) {
  effects::PullProcessor::SetDecodingOutputForTesting(false);
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    const audio::HSTREAM out = Open(algorithm, "two.wav");
    ASSERT_NE(out, 0u);
    ASSERT_TRUE(audio::ChannelPlay(out, false));
    effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
    for (int i = 0; i < 40; ++i) {
      tp->SetTempo(static_cast<float>((i * 37) % 200 - 50));
      tp->SetPitch(static_cast<float>(i % 7 - 3));
      if (i % 5 == 0) tp->SetPositionSeconds((i % 3) * 1.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(audio::ChannelIsActive(out), audio::ACTIVE_PLAYING);
    EXPECT_GT(tp->GetPositionSeconds(), 0.0);
    effects::DestroyTempoProcessor();  // frees the playing output while the mixer may render it
    audio::StreamFree(source_);
    source_ = 0;
  }
}

}  // namespace

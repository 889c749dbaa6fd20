// The master volume stage on real samples: a decoded sine through the output chain at a table of
// volumes, mute, and the legacy volume (the stream's volume attribute instead of the stage).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio.h"
#include "dsp_chain.h"
#include "media.h"

namespace {

class VolumeStageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("sine.wav"), 1000, 1.0, 44100, 2, "-c:a pcm_f32le"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(audio::Init(0, 44100, 0)); }
  void TearDown() override {
    effects::RemoveDspChain();
    effects::SetVolumeStage(1.0f, false, false);
    audio::Free();
  }
  // The first second of the file as float samples, through the chain when `chain` is set.
  static std::vector<float> Decode(bool chain, audio::HSTREAM* stream_out = nullptr) {
    audio::HSTREAM s = audio::StreamCreateFile(dir_->file("sine.wav"), 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    EXPECT_NE(s, 0u);
    if (chain) effects::ApplyDspChain(s);
    std::vector<float> samples(44100 * 2);
    audio::DWORD got = audio::ChannelGetData(s, samples.data(), static_cast<audio::DWORD>(samples.size() * sizeof(float)));
    samples.resize(got == static_cast<audio::DWORD>(-1) ? 0 : got / sizeof(float));
    if (stream_out) {
      *stream_out = s;
    } else {
      effects::RemoveDspChain();
      audio::StreamFree(s);
    }
    return samples;
  }

  static testsupport::TempDir* dir_;
};
testsupport::TempDir* VolumeStageTest::dir_ = nullptr;

TEST_F(VolumeStageTest, GainIsTheVolumeSquaredAndFullVolumeIsBitExact) {
  const std::vector<float> reference = Decode(false);
  ASSERT_EQ(reference.size(), 44100u * 2);
  struct Case {
    float volume;
    bool muted;
  } cases[] = {{1.0f, false}, {0.5f, false}, {0.9f, false}, {2.0f, false}, {0.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + (c.muted ? " muted" : ""));
    effects::SetVolumeStage(c.volume, c.muted, false);
    const float gain = c.muted ? 0.0f : c.volume * c.volume;
    const std::vector<float> out = Decode(true);
    ASSERT_EQ(out.size(), reference.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != reference[i] * gain) ++differing;  // exact: one float multiply per sample
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(VolumeStageTest, LegacyVolumeSetsTheStreamAttributeAndLeavesTheSamples) {
  const std::vector<float> reference = Decode(false);
  effects::SetVolumeStage(0.5f, false, true);
  audio::HSTREAM s = 0;
  const std::vector<float> out = Decode(true, &s);
  EXPECT_EQ(out, reference);  // the device applies the attribute, the samples stay
  float attribute = 0;
  ASSERT_TRUE(audio::ChannelGetAttribute(s, audio::ATTRIB_VOL, &attribute));
  EXPECT_FLOAT_EQ(attribute, 0.25f);
  // A change while attached reaches the stream at once; mute sets it to 0.
  effects::SetVolumeStage(0.5f, true, true);
  ASSERT_TRUE(audio::ChannelGetAttribute(s, audio::ATTRIB_VOL, &attribute));
  EXPECT_FLOAT_EQ(attribute, 0.0f);
  effects::RemoveDspChain();
  audio::StreamFree(s);
}

}  // namespace

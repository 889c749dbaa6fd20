// The speech speed-up stream as a stream: its settings and their bounds, that every frame
// written comes out at the right length, reading in any piece size, and that plain mode keeps
// the pitch at speed and moves it by the pitch factor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media.h"
#include "speech_stream.h"
#include "speedy_test_audio.h"

namespace {

using speedy::SpeechStream;
using speedytest::Audio;
using speedytest::RunThrough;
using speedytest::Sine;

TEST(SpeedyStream, CreateRefusesImpossibleFormats) {
  EXPECT_EQ(SpeechStream::Create(0, 2), nullptr);
  EXPECT_EQ(SpeechStream::Create(44100, 0), nullptr);
  EXPECT_EQ(SpeechStream::Create(-44100, 2), nullptr);
  EXPECT_EQ(SpeechStream::Create(44100, 64), nullptr);
  auto stream = SpeechStream::Create(48000, 6);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->SampleRate(), 48000);
  EXPECT_EQ(stream->Channels(), 6);
}

TEST(SpeedyStream, SpeedPitchAndStrengthAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float set, expect;
  } cases[] = {{1.5f, 1.5f}, {0.05f, 0.05f}, {20.0f, 20.0f}, {0.01f, 0.05f}, {0.0f, 0.05f},
               {-3.0f, 0.05f}, {25.0f, 20.0f}, {inf, 20.0f}, {-inf, 0.05f}};
  auto stream = SpeechStream::Create(44100, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    stream->SetSpeed(c.set);
    EXPECT_FLOAT_EQ(stream->Speed(), c.expect);
    stream->SetPitch(c.set);
    EXPECT_FLOAT_EQ(stream->Pitch(), c.expect);
  }
  // Not a number leaves the setting alone.
  stream->SetSpeed(2.5f);
  stream->SetSpeed(nan);
  EXPECT_FLOAT_EQ(stream->Speed(), 2.5f);
  stream->SetPitch(0.5f);
  stream->SetPitch(nan);
  EXPECT_FLOAT_EQ(stream->Pitch(), 0.5f);

  struct Strength {
    float set, expect;
  } strengths[] = {{1.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {5.0f, 2.0f}, {0.5f, 0.5f}};
  for (const Strength& s : strengths) {
    stream->EnableNonlinear(s.set);
    EXPECT_FLOAT_EQ(stream->NonlinearFactor(), s.expect) << s.set;
  }
}

TEST(SpeedyStream, ReadReturnsZeroWhenNothingIsReady) {
  for (float strength : {0.0f, 1.0f}) {
    SCOPED_TRACE(strength);
    auto stream = SpeechStream::Create(44100, 2);
    stream->SetSpeed(2.0f);
    stream->EnableNonlinear(strength);
    std::vector<float> out(4096 * 2, 7.0f);
    EXPECT_EQ(stream->Read(out.data(), 4096), 0);
    EXPECT_EQ(stream->Read(out.data(), 0), 0);
    EXPECT_EQ(stream->Read(nullptr, 4096), 0);
    // Less input than the stretch needs to see ahead: held back, nothing to read yet.
    Audio tone = Sine(200, 0.01, 44100, 2);
    EXPECT_TRUE(stream->Write(tone.samples.data(), static_cast<int>(tone.frames())));
    EXPECT_EQ(stream->Read(out.data(), 4096), 0);
    EXPECT_EQ(out[0], 7.0f);
    // Flushing hands the rest out; then nothing again.
    stream->Flush();
    int total = 0;
    for (int n; (n = stream->Read(out.data(), 4096)) > 0;) total += n;
    EXPECT_NEAR(total, 441 / 2, 2);
    EXPECT_EQ(stream->Read(out.data(), 4096), 0);
  }
}

// Samples beyond -1..1 (loud decoded audio overshoots) are clipped, not wrapped round into
// the opposite sign as a 16-bit conversion would; a sample that is not a number becomes
// silence instead of poisoning the output.
TEST(SpeedyStream, OvershootIsClippedAndNaNSilenced) {
  for (float strength : {0.0f, 1.0f}) {
    SCOPED_TRACE(strength);
    Audio in = Sine(200, 1.0, 22050, 1, 1.5f);
    in.samples[5000] = std::numeric_limits<float>::quiet_NaN();
    in.samples[5001] = std::numeric_limits<float>::infinity();
    auto stream = SpeechStream::Create(22050, 1);
    stream->SetSpeed(2.0f);
    stream->EnableNonlinear(strength);
    const std::vector<float> out = RunThrough(*stream, in);
    ASSERT_GT(out.size(), 10000u);
    float high = 0;
    size_t bad = 0;
    for (float v : out) {
      bad += !std::isfinite(v) || std::fabs(v) > 1.0f;
      high = std::max(high, v);
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(high, 0.99f);  // the crests stay crests
    // Where the input is above 1 the output is too, up to rounding: no crest turned into a
    // trough.
    size_t flipped = 0;
    for (size_t i = 1; i + 1 < out.size(); ++i) {
      flipped += out[i] < -0.5f && out[i - 1] > 0.9f;
    }
    EXPECT_EQ(flipped, 0u);
  }
}

// Every frame written comes out after the flush: input length / speed, within a few
// milliseconds in plain mode (and within 3 % when nonlinear on a tone, where the local speed
// follows no speech). Mono and stereo, speeding up and slowing down, with a pitch change too.
TEST(SpeedyStream, OutputLengthIsInputOverSpeed) {
  struct Case {
    int channels;
    float speed, pitch, strength;
  } cases[] = {{1, 2.0f, 1.0f, 0}, {2, 1.5f, 1.0f, 0}, {2, 3.0f, 1.0f, 0}, {2, 0.5f, 1.0f, 0},
               {1, 1.0f, 1.0f, 0}, {2, 2.0f, 1.5f, 0}, {2, 6.0f, 0.8f, 0}, {2, 2.0f, 1.0f, 1},
               {1, 1.5f, 1.2f, 1}};
  const int rate = 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, speed " << c.speed << ", pitch "
                                    << c.pitch << ", strength " << c.strength);
    // A tone that glides in pitch and comes and goes, so nothing lines up by chance.
    Audio in{rate, c.channels, {}};
    const size_t frames = static_cast<size_t>(rate * 4.3);
    double phase = 0;
    for (size_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / rate;
      phase += 2 * M_PI * (140 + 60 * std::sin(t * 3)) / rate;
      const float v = static_cast<float>(0.4 * std::sin(phase) * (0.6 + 0.4 * std::sin(t * 7)));
      for (int ch = 0; ch < c.channels; ++ch) in.samples.push_back(v);
    }
    auto stream = SpeechStream::Create(rate, c.channels);
    stream->SetSpeed(c.speed);
    stream->SetPitch(c.pitch);
    stream->EnableNonlinear(c.strength);
    const std::vector<float> out = RunThrough(*stream, in);
    ASSERT_EQ(out.size() % c.channels, 0u);
    const double out_frames = static_cast<double>(out.size() / c.channels);
    const double expect = frames / c.speed;
    if (c.strength == 0) {
      EXPECT_NEAR(out_frames, expect, rate * 0.005);
    } else {
      EXPECT_NEAR(out_frames, expect, expect * 0.03);
    }
  }
}

// Reading in odd pieces, or writing in odd blocks, gives exactly the samples one large read
// gives: the stream's output does not depend on how the caller slices it.
TEST(SpeedyStream, PieceSizesDoNotChangeTheSamples) {
  const Audio in = Sine(180, 2.0, 22050, 2);
  for (float strength : {0.0f, 1.0f}) {
    SCOPED_TRACE(strength);
    auto run = [&](int read_frames, int write_frames) {
      auto stream = SpeechStream::Create(22050, 2);
      stream->SetSpeed(1.7f);
      stream->EnableNonlinear(strength);
      return RunThrough(*stream, in, read_frames, write_frames);
    };
    const std::vector<float> whole = run(1 << 20, 2048);
    ASSERT_GT(whole.size(), 20000u);
    EXPECT_EQ(run(1, 2048), whole);
    EXPECT_EQ(run(37, 2048), whole);
    EXPECT_EQ(run(1001, 2048), whole);
    if (strength > 0) {
      // The hop schedule follows input frame numbers, not the write blocks.
      EXPECT_EQ(run(4096, 333), whole);
    }
  }
}

// Plain mode keeps a tone's frequency at speed 2 and 3 and moves it by the pitch factor at
// speed 1 and 2, on both channels alike.
TEST(SpeedyStream, PitchIsKeptAtSpeedAndMovedByTheFactor) {
  struct Case {
    int rate;
    float speed, pitch;
  } cases[] = {{44100, 2.0f, 1.0f}, {22050, 3.0f, 1.0f}, {44100, 1.0f, 2.0f},
               {48000, 2.0f, 2.0f}, {44100, 1.0f, 0.75f}};
  const double freq = 220;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, speed " << c.speed << ", pitch "
                                    << c.pitch);
    const Audio in = Sine(freq, 3.0, c.rate, 2);
    auto stream = SpeechStream::Create(c.rate, 2);
    stream->SetSpeed(c.speed);
    stream->SetPitch(c.pitch);
    const std::vector<float> out = RunThrough(*stream, in);
    const size_t frames = out.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(c.rate / 2));
    // The middle half, away from the start and the flushed end.
    const double measured = testsupport::MeasureFrequency(out.data() + frames / 4 * 2,
                                                          frames / 2, 2, c.rate);
    EXPECT_NEAR(measured, freq * c.pitch, freq * c.pitch * 0.005);
    // The same tone on both channels stays the same on both: no channel mixed up or shifted.
    size_t differ = 0;
    for (size_t f = 0; f < frames; ++f) differ += out[2 * f] != out[2 * f + 1];
    EXPECT_EQ(differ, 0u);
  }
}

// Turning the nonlinear mode off hands the held look-ahead to Sonic at once: nothing is lost,
// and the total length still follows the speed.
TEST(SpeedyStream, SwitchingModesMidStreamLosesNothing) {
  const int rate = 22050;
  const Audio in = Sine(150, 3.0, rate, 1);
  auto stream = SpeechStream::Create(rate, 1);
  stream->SetSpeed(2.0f);
  stream->EnableNonlinear(1.0f);
  std::vector<float> out(8192);
  size_t total = 0;
  const size_t third = in.frames() / 3;
  auto write = [&](size_t from, size_t to) {
    stream->Write(in.samples.data() + from, static_cast<int>(to - from));
    for (int n; (n = stream->Read(out.data(), 8192)) > 0;) total += n;
  };
  write(0, third);
  stream->EnableNonlinear(0);
  write(third, 2 * third);
  stream->EnableNonlinear(1.0f);
  write(2 * third, in.frames());
  stream->Flush();
  for (int n; (n = stream->Read(out.data(), 8192)) > 0;) total += n;
  EXPECT_NEAR(static_cast<double>(total), in.frames() / 2.0, in.frames() / 2.0 * 0.03);
}

}  // namespace

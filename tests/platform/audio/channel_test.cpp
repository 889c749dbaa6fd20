// The audio layer's channels through the public API: decoding channels pulled directly, and
// played channels on the no-sound device (which advances in real time).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio.h"
#include "fx.h"
#include "media.h"

using namespace audio;
using testsupport::TempDir;

namespace {

// Decoding channels are pulled directly with ChannelGetData and never played; most tests here also
// ask for float samples so frames are 8 bytes in stereo.
constexpr DWORD kDecode = STREAM_DECODE | SAMPLE_FLOAT;

// Waits up to `ms` for `pred`.
template <typename P>
bool WaitFor(P pred, int ms = 3000) {
  // The predicate is checked before the deadline, so one that is already true returns at once;
  // otherwise it polls every 5 ms and gives up with false once `ms` have passed.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The sine file is made once per suite and shared by every test, including PlaybackTest: 1000 Hz,
// 2 s, 44.1 kHz stereo, stored as 32-bit float PCM.
class ChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("sine.wav"), 1000, 2.0, 44100, 2, "-c:a pcm_f32le"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  std::string Sine() const { return dir_->file("sine.wav"); }
  static TempDir* dir_;
};
TempDir* ChannelTest::dir_ = nullptr;

// Reads a whole decoding channel as float frames.
std::vector<float> ReadAll(HSTREAM h) {
  std::vector<float> all;
  std::vector<float> buf(4096);
  // ChannelGetData returns a byte count, so it is divided by sizeof(float); a return of all ones
  // (-1 as DWORD) ends the loop, and the channel is left for the caller to free.
  for (;;) {
    DWORD got = ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
    if (got == static_cast<DWORD>(-1)) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got / sizeof(float));
  }
  return all;
}

// Worked sizes: 2 s at 44100 Hz is 88200 frames, times 2 channels times 4 bytes gives 705600
// bytes; one second is 44100 frames of 8 bytes.
TEST_F(ChannelTest, DecodingChannelReportsFormatLengthAndData) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, kDecode);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_TRUE(info.flags & SAMPLE_FLOAT);
  QWORD len = ChannelGetLength(h, POS_BYTE);
  EXPECT_EQ(len, 88200u * 2 * 4);
  EXPECT_NEAR(ChannelBytes2Seconds(h, len), 2.0, 1e-9);
  EXPECT_EQ(ChannelSeconds2Bytes(h, 1.0), 44100u * 8);
  // A decoding channel counts as playing until its data runs out, then as stopped, with
  // ERROR_ENDED left by the final read.
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PLAYING);
  std::vector<float> all = ReadAll(h);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(all.size(), 88200u * 2);
  EXPECT_NEAR(testsupport::MeasureFrequency(all.data(), all.size() / 2, 2, 44100), 1000.0, 1.0);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  EXPECT_TRUE(StreamFree(h));
  // A freed handle is rejected on a second free with ERROR_HANDLE rather than freeing anything
  // again.
  EXPECT_FALSE(StreamFree(h));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

// Without SAMPLE_FLOAT a stereo frame is 4 bytes: 1.5 s is 66150 frames (264600 bytes), and from
// there only 22050 frames remain, so a 100000-sample request is cut short.
TEST_F(ChannelTest, SixteenBitDataAndSeeking) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, STREAM_DECODE);  // 16-bit samples
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ChannelGetLength(h, POS_BYTE), 88200u * 2 * 2);
  ASSERT_TRUE(ChannelSetPosition(h, ChannelSeconds2Bytes(h, 1.5), POS_BYTE));
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 66150u * 4);
  std::vector<std::int16_t> pcm(100000);
  DWORD got = ChannelGetData(h, pcm.data(), static_cast<DWORD>(pcm.size() * 2));
  EXPECT_EQ(got, 22050u * 4);  // half a second left
  // Float data on request from a 16-bit channel.
  ChannelSetPosition(h, 0, POS_BYTE);
  float f[8];
  // DATA_FLOAT is OR'd into the length argument to ask for floats from a 16-bit channel; the
  // returned count is just the 32 bytes of the eight floats.
  EXPECT_EQ(ChannelGetData(h, f, sizeof f | DATA_FLOAT), sizeof f);
  StreamFree(h);
}

TEST_F(ChannelTest, FailuresSetTheirCodes) {
  EXPECT_EQ(StreamCreateFile(dir_->file("missing.mp3"), 0, 0, kDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
  // 12345678 was never returned by any create call, so it is no handle.
  EXPECT_FALSE(ChannelPlay(12345678, false));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, kDecode);
  // Playing a decoding channel is refused; it can only be pulled.
  EXPECT_FALSE(ChannelPlay(h, false));
  EXPECT_EQ(ErrorGetCode(), ERROR_DECODE);
  EXPECT_EQ(ChannelSetFX(h, 0x7777, 0), 0u);  // no effect of that type exists
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  float v;
  // The bitrate attribute can be read but not set; reading gives 44100 x 2 channels x 32 bits /
  // 1000, about 2822 kbps.
  EXPECT_FALSE(ChannelSetAttribute(h, ATTRIB_BITRATE, 5));
  EXPECT_TRUE(ChannelGetAttribute(h, ATTRIB_BITRATE, &v));
  EXPECT_GT(v, 2800.0f);  // 44.1 kHz stereo float
  StreamFree(h);
}

// ---- DSP chain order and effects ----

struct Recorder {
  std::vector<char> calls;
};
// Each DSP appends its letter, so the recorded string shows the order the chain ran them in.
void DspA(HDSP, DWORD, void*, DWORD, void* u) { static_cast<Recorder*>(u)->calls.push_back('A'); }
void DspB(HDSP, DWORD, void*, DWORD, void* u) { static_cast<Recorder*>(u)->calls.push_back('B'); }
void DspC(HDSP, DWORD, void*, DWORD, void* u) { static_cast<Recorder*>(u)->calls.push_back('C'); }

// Scales every interleaved sample by a single float parameter, 0.5 until changed.
class HalfGain : public Effect {
 public:
  explicit HalfGain(int channels) : channels_(channels) {}
  void Process(float* s, int frames) override {
    for (int i = 0; i < frames * channels_; ++i) s[i] *= gain_;
  }
  bool SetParameters(const void* p) override {
    gain_ = *static_cast<const float*>(p);
    return gain_ >= 0;
  }
  bool GetParameters(void* p) const override {
    *static_cast<float*>(p) = gain_;
    return true;
  }

 private:
  int channels_;
  float gain_ = 0.5f;
};

// Higher priority runs first: C (10), then A (0), then B (-2000000000), hence "CAB"; removing B a
// second time fails.
TEST_F(ChannelTest, DspRunsByPriorityAndEffectsJoinTheChain) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, kDecode);
  Recorder r;
  ChannelSetDSP(h, DspA, &r, 0);
  HDSP last = ChannelSetDSP(h, DspB, &r, -2000000000);  // after all others
  ChannelSetDSP(h, DspC, &r, 10);
  float buf[64];
  ChannelGetData(h, buf, sizeof buf);
  EXPECT_EQ(std::string(r.calls.begin(), r.calls.end()), "CAB");
  EXPECT_TRUE(ChannelRemoveDSP(h, last));
  EXPECT_FALSE(ChannelRemoveDSP(h, last));

  // An effect is made for the channel's format.
  int made_rate = 0;
  // The factory is called when ChannelSetFX attaches the effect, receiving the channel's rate and
  // channel count; made_rate captures the rate to check it.
  RegisterEffect(0x7001, [&made_rate](int rate, int channels) {
    made_rate = rate;
    return std::make_unique<HalfGain>(channels);
  });
  float before[64];
  // Both reads start from position 0 so `before` and `after` hold the same samples, and sample 5
  // differs only by the 0.25 gain set below.
  ChannelSetPosition(h, 0, POS_BYTE);
  ChannelGetData(h, before, sizeof before);
  HFX fx = ChannelSetFX(h, 0x7001, 5);
  ASSERT_NE(fx, 0u);
  EXPECT_EQ(made_rate, 44100);
  float gain = 0.25f;
  EXPECT_TRUE(FXSetParameters(fx, &gain));
  float read_back = 0;
  EXPECT_TRUE(FXGetParameters(fx, &read_back));
  EXPECT_EQ(read_back, 0.25f);
  float after[64];
  ChannelSetPosition(h, 0, POS_BYTE);
  ChannelGetData(h, after, sizeof after);
  EXPECT_FLOAT_EQ(after[5], before[5] * 0.25f);
  EXPECT_TRUE(ChannelRemoveFX(h, fx));
  // Once removed, the effect handle is invalid and parameter calls fail with ERROR_HANDLE.
  EXPECT_FALSE(FXSetParameters(fx, &gain));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  StreamFree(h);
}

// ---- Syncs on a decoding channel ----

struct Counter {
  std::atomic<int> n{0};
};
void CountSync(HSYNC, DWORD, DWORD, void* user) { ++static_cast<Counter*>(user)->n; }

// A plain end sync fires each time the end is reached; SYNC_ONETIME fires only the first time, so
// after a rewind and second read the counts are 2 and 1.
TEST_F(ChannelTest, EndSyncOnDecodingChannelAndOneTime) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, kDecode);
  Counter every, once;
  ChannelSetSync(h, SYNC_END, 0, CountSync, &every);
  ChannelSetSync(h, SYNC_END | SYNC_ONETIME, 0, CountSync, &once);
  ReadAll(h);
  EXPECT_EQ(every.n, 1);
  EXPECT_EQ(once.n, 1);
  ChannelSetPosition(h, 0, POS_BYTE);
  ReadAll(h);
  EXPECT_EQ(every.n, 2);
  EXPECT_EQ(once.n, 1);
  StreamFree(h);
}

// ---- Stream procedures ----

struct ProcState {
  int calls = 0;
};
// Fills the buffer (length is in bytes, so length / 4 floats) with 0.5 for three calls and returns
// STREAMPROC_END on the fourth.
DWORD SineProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* st = static_cast<ProcState*>(user);
  if (++st->calls > 3) return STREAMPROC_END;
  auto* f = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) f[i] = 0.5f;
  return length;
}

TEST_F(ChannelTest, StreamProcedureFeedsADecodingChannel) {
  ProcState st;
  HSTREAM h = StreamCreate(48000, 1, kDecode, SineProc, &st);
  ASSERT_NE(h, 0u);
  std::vector<float> all = ReadAll(h);
  EXPECT_FALSE(all.empty());
  EXPECT_EQ(all[0], 0.5f);
  // A stream fed by a procedure has no known length, reported as all ones.
  EXPECT_EQ(ChannelGetLength(h, POS_BYTE), static_cast<QWORD>(-1));
  // Position 0 resets it, even after its end: it is asked again; anywhere else it cannot seek.
  EXPECT_FALSE(ChannelSetPosition(h, 4, POS_BYTE));
  // The call count is reset so the procedure yields three buffers again after the rewind, giving
  // the same total size.
  st.calls = 0;
  ASSERT_TRUE(ChannelSetPosition(h, 0, POS_BYTE));
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 0u);
  EXPECT_EQ(ReadAll(h).size(), all.size());
  StreamFree(h);
}

// ---- Tempo stream ownership ----

TEST_F(ChannelTest, TempoStreamFreesItsSource) {
  HSTREAM src = StreamCreateFile(Sine(), 0, 0, kDecode);
  // FX_FREESOURCE ties the source's lifetime to the tempo stream.
  HSTREAM tempo = TempoCreate(src, kDecode | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u) << ErrorGetCode();
  EXPECT_EQ(ChannelGetLength(tempo, POS_BYTE), ChannelGetLength(src, POS_BYTE));
  // A tempo of 100 plays the 2 s source in about 1 s, within 0.02 s.
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 100));
  std::vector<float> all = ReadAll(tempo);
  EXPECT_NEAR(all.size() / 2 / 44100.0, 1.0, 0.02);
  StreamFree(tempo);
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(src, &info));  // freed with the tempo stream
  // Without the flag the source stays.
  src = StreamCreateFile(Sine(), 0, 0, kDecode);
  tempo = TempoCreate(src, kDecode);
  StreamFree(tempo);
  EXPECT_TRUE(ChannelGetInfo(src, &info));
  StreamFree(src);
  // The source was just freed, so creating a tempo stream on it fails with 0.
  EXPECT_EQ(TempoCreate(src, kDecode), 0u);
}

// ---- Played channels on the no-sound device ----

class PlaybackTest : public ChannelTest {
 protected:
  // Buffer length and update period are set before Init so the no-sound device uses them; the 300
  // ms buffer is what delays the end sync below.
  void SetUp() override {
    SetConfig(CONFIG_BUFFER, 300);
    SetConfig(CONFIG_UPDATEPERIOD, 20);
    ASSERT_TRUE(Init(0, 44100, 0)) << ErrorGetCode();
  }
  // Free also releases any played streams a test leaves behind.
  void TearDown() override { Free(); }
};

struct EndFlag {
  std::mutex m;
  std::condition_variable cv;
  bool fired = false;
  std::thread::id thread;
};
// Runs on the library thread; fired and the thread id are set under the mutex so the waiting test
// sees both together.
void OnEnd(HSYNC, DWORD, DWORD, void* user) {
  auto* e = static_cast<EndFlag*>(user);
  std::lock_guard lock(e->m);
  e->fired = true;
  e->thread = std::this_thread::get_id();
  e->cv.notify_all();
}

TEST_F(PlaybackTest, NoSoundDeviceAdvancesInRealTimeAndPauseHolds) {
  // SetUp has already initialised the device, so a second Init fails with ERROR_ALREADY.
  EXPECT_FALSE(Init(0, 44100, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  auto seconds = [&] { return ChannelBytes2Seconds(h, ChannelGetPosition(h, POS_BYTE)); };
  EXPECT_EQ(seconds(), 0.0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(ChannelPlay(h, false));
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PLAYING);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NEAR(seconds(), elapsed, 0.1);
  ASSERT_TRUE(ChannelPause(h));
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PAUSED);
  double held = seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(seconds(), held);
  // A seek while paused lands exactly and stays paused.
  ASSERT_TRUE(ChannelSetPosition(h, ChannelSeconds2Bytes(h, 1.0), POS_BYTE | POS_FLUSH));
  EXPECT_NEAR(seconds(), 1.0, 1e-6);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PAUSED);
  StreamFree(h);
}

TEST_F(PlaybackTest, EndSyncFiresOnTheLibraryThreadWhenHeard) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, SAMPLE_FLOAT);
  // Starting at 1.7 s leaves 0.3 s to play, so the end can only be heard after about that long.
  ChannelSetPosition(h, ChannelSeconds2Bytes(h, 1.7), POS_BYTE);
  EndFlag end;
  ChannelSetSync(h, SYNC_END, 0, OnEnd, &end);
  auto t0 = std::chrono::steady_clock::now();
  ChannelPlay(h, false);
  std::unique_lock lock(end.m);
  ASSERT_TRUE(end.cv.wait_for(lock, std::chrono::seconds(10), [&] { return end.fired; }));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // When the last 0.3 s were heard, not when they were decoded (at once); on a loaded machine
  // it may come later, which the wait above bounds.
  EXPECT_GE(elapsed, 0.25);
  EXPECT_NE(end.thread, std::this_thread::get_id());
  EXPECT_TRUE(WaitFor([&] { return ChannelIsActive(h) == ACTIVE_STOPPED; }));
  // Playing again after the end starts over (well before the end at 2 s, also when this thread
  // is held up on a loaded machine).
  lock.unlock();
  ChannelPlay(h, false);
  EXPECT_LT(ChannelBytes2Seconds(h, ChannelGetPosition(h, POS_BYTE)), 1.0);
  StreamFree(h);
}

// Free releases played streams but leaves decoding ones; without a device a stream that would play
// cannot be created, failing with ERROR_INIT.
TEST_F(PlaybackTest, FreeReleasesPlayedStreamsAndStreamsNeedTheDevice) {
  HSTREAM played = StreamCreateFile(Sine(), 0, 0, SAMPLE_FLOAT);
  HSTREAM decoded = StreamCreateFile(Sine(), 0, 0, kDecode);
  ChannelPlay(played, false);
  ASSERT_TRUE(Free());
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(played, &info));
  EXPECT_TRUE(ChannelGetInfo(decoded, &info));
  EXPECT_EQ(StreamCreateFile(Sine(), 0, 0, SAMPLE_FLOAT), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_INIT);
  StreamFree(decoded);
  // Init again so the fixture's TearDown has a device to free.
  ASSERT_TRUE(Init(0, 44100, 0));
}

TEST_F(PlaybackTest, PlayedDataIsWhatWillBeHeard) {
  HSTREAM h = StreamCreateFile(Sine(), 0, 0, SAMPLE_FLOAT);
  ChannelPlay(h, false);
  // DATA_AVAILABLE with a null buffer asks how many bytes are buffered for playback; the peek
  // waits until some exist.
  ASSERT_TRUE(WaitFor([&] { return ChannelGetData(h, nullptr, DATA_AVAILABLE) > 0; }));
  std::vector<float> peek(2048);
  DWORD got = ChannelGetData(h, peek.data(), static_cast<DWORD>(peek.size() * 4));
  ASSERT_GT(got, 0u);
  // The RMS is taken over got / 4 interleaved floats, both channels together.
  EXPECT_NEAR(testsupport::Rms(peek.data(), got / 4), 0.0625, 0.005);  // ffmpeg's sine: peak 1/8, -3 dB per channel
  StreamFree(h);
}

}  // namespace

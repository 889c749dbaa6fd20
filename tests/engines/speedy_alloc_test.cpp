// The speech speed-up stream allocates nothing per block once it runs: after a warm-up, the
// tempo processor's pattern (2048-frame writes, reads until empty) calls no operator new, in
// plain and nonlinear mode, with and without a pitch change. (Sonic's own buffers are C
// allocations that grow only to the largest block; they are not counted here.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "speech_stream.h"
#include "speedy_test_audio.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SpeedyAllocation, SteadyBlocksAllocateNothing) {
  struct Case {
    float speed, pitch, strength;
  } cases[] = {{2.0f, 1.0f, 0}, {2.0f, 1.0f, 1}, {1.5f, 1.3f, 0}, {3.0f, 0.8f, 1}};
  const int rate = 44100, channels = 2;
  // A tone that comes and goes, so the nonlinear mode moves its speed about.
  speedytest::Audio in{rate, channels, {}};
  for (int f = 0; f < rate * 6; ++f) {
    const double t = static_cast<double>(f) / rate;
    const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 180 * t) *
                                       std::max(0.0, std::sin(2 * M_PI * 2 * t)));
    in.samples.insert(in.samples.end(), {v, v});
  }
  std::vector<float> out(4096 * channels);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", pitch " << c.pitch
                                    << ", strength " << c.strength);
    const long at_start = g_allocations.load();
    auto stream = speedy::SpeechStream::Create(rate, channels);
    ASSERT_GT(g_allocations.load(), at_start);  // the count does see this program's allocations
    stream->SetSpeed(c.speed);
    stream->SetPitch(c.pitch);
    stream->EnableNonlinear(c.strength);
    long during = 0;
    const size_t blocks = in.frames() / 2048;
    for (size_t b = 0; b < blocks; ++b) {
      const long before = g_allocations.load();
      stream->Write(in.samples.data() + b * 2048 * channels, 2048);
      while (stream->Read(out.data(), 4096) > 0) {
      }
      if (b >= blocks / 2) during += g_allocations.load() - before;  // after 3 s of warm-up
    }
    EXPECT_EQ(during, 0);
  }
}

}  // namespace

// A dialog's worker threads: a thread that finished is joined at the next start, and the
// owner going away cancels the running ones and waits for them, so none outlives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "worker_threads.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreadsTest, FinishedThreadsAreJoinedAndTheRestCancelledAtTheEnd) {
  std::atomic<int> cancelled_seen{0};
  std::atomic<bool> quick_done{false};
  {
    WorkerThreads workers;
    auto quick = workers.Start([&](const net::CancelToken&) { quick_done = true; });
    ASSERT_NE(quick, nullptr);
    while (!quick_done) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // the thread marks itself done after its work
    // A request that waits for its cancellation (a server that never answers).
    auto slow = workers.Start([&](const net::CancelToken& cancel) {
      while (!cancel.Cancelled()) std::this_thread::sleep_for(1ms);
      ++cancelled_seen;
    });
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(workers.Count(), 1u);  // the quick one was joined
    workers.Start([&](const net::CancelToken& cancel) {
      while (!cancel.Cancelled()) std::this_thread::sleep_for(1ms);
      ++cancelled_seen;
    });
    slow->Cancel();  // one cancelled by its token, the other by the owner going
  }
  EXPECT_EQ(cancelled_seen, 2);
}

}  // namespace
}  // namespace ui

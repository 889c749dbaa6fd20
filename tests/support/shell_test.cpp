// Posting to the UI thread: a worker's result record reaches the UI thread whole and owned, in
// the order posted; with no main window nothing runs and the record is freed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recording_shell.h"
#include "shell.h"

namespace {

struct Result {
  int sequence = 0;
  std::string text;
  ~Result() { ++destroyed; }
  static inline int destroyed = 0;
};

std::vector<std::unique_ptr<Result>>& Delivered() {
  static std::vector<std::unique_ptr<Result>> delivered;
  return delivered;
}

void Deliver(std::unique_ptr<Result> r) { Delivered().push_back(std::move(r)); }

TEST(Shell, WorkersHandOwnedResultsToTheUiThreadInOrder) {
  Delivered().clear();
  testsupport::RecordingShell shell;
  std::thread worker([] {
    for (int i = 0; i < 100; ++i) {
      auto r = std::make_unique<Result>();
      r->sequence = i;
      r->text = std::string(1000, 'x');
      EXPECT_TRUE(shell::PostResult(std::move(r), Deliver));
    }
  });
  worker.join();
  EXPECT_TRUE(Delivered().empty());  // nothing runs until the UI thread takes it
  EXPECT_EQ(shell.RunPostedTasks(), 100);
  ASSERT_EQ(Delivered().size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Delivered()[i]->sequence, i);
    EXPECT_EQ(Delivered()[i]->text.size(), 1000u);
  }
}

TEST(Shell, WithoutAMainWindowAPostedResultIsFreed) {
  ASSERT_EQ(shell::Main(), nullptr);
  const int before = Result::destroyed;
  EXPECT_FALSE(shell::PostResult(std::make_unique<Result>(), Deliver));
  EXPECT_EQ(Result::destroyed, before + 1);
  EXPECT_FALSE(shell::PostMessage(shell::kStreamMetadata));
}

}  // namespace

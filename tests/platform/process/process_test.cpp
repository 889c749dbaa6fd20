// Running outside programs: their output and exit status, arguments passed as they are (no
// shell), a program that does not exist, one that runs too long, one that prints too much.
#include <gtest/gtest.h>

#include <chrono>

#include "process.h"

namespace {

TEST(Process, OutputAndStatusOfAProgram) {
  process::RunResult r = process::Run({"/bin/sh", "-c", "echo hello; echo oops >&2; exit 3"}, 5000);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.output, "hello\n");  // standard error is not mixed in
}

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
  // Quotes, semicolons and $() would mean something to a shell; here they are plain text.
  process::RunResult r = process::Run({"printf", "%s|", "a b", "x;y", "$(id)", "'q'"}, 5000);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "a b|x;y|$(id)|'q'|");
}

TEST(Process, AMissingProgramIsNotStarted) {
  process::RunResult r = process::Run({"/nonexistent/yt-dlp", "--version"}, 5000);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error, 0);
  EXPECT_EQ(r.exit_status, -1);
}

TEST(Process, AProgramThatRunsTooLongIsKilledWithWhatItStarted) {
  auto start = std::chrono::steady_clock::now();
  // The child keeps the output open through a grandchild: the whole group must go.
  process::RunResult r = process::Run({"/bin/sh", "-c", "echo started; sleep 30 & sleep 30"}, 300);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_status, -1);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_LT(seconds, 10.0);  // far below the 30 s the program asked for
}

TEST(Process, OutputBeyondTheLimitIsReadAndDropped) {
  process::RunResult r = process::Run({"/bin/sh", "-c", "head -c 1000000 /dev/zero"}, 10000, 1000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output.size(), 1000u);
}

}  // namespace

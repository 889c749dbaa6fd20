// Running outside programs: their output and exit status, arguments passed as they are (no
// shell), a program that does not exist, one that runs too long, one that prints too much; its
// lines handed over one by one while it still runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

TEST(Process, LinesArriveWhileTheProgramRuns) {
  // The program waits for a file that only the callback of its first line makes: had the line
  // come at its end, it would wait until it is killed.
  char folder[] = "/tmp/sl-process-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string flag = std::string(folder) + "/flag";
  std::vector<std::string> lines;
  process::RunResult r = process::Run(
      {"/bin/sh", "-c", "printf 'one\\n'; while [ ! -e \"$0\" ]; do sleep 0.02; done; printf 'two\\r\\nthree\\rfour'",
       flag},
      10000, 1 << 20, nullptr, [&](std::string_view line) {
        lines.emplace_back(line);
        if (line == "one") std::fclose(std::fopen(flag.c_str(), "w"));
      });
  std::remove(flag.c_str());
  rmdir(folder);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(r.output, "one\ntwo\r\nthree\rfour");  // still collected whole
}

TEST(Process, AnOverlongLineIsCutAndOutputBeyondTheLimitStillReachesTheCallback) {
  std::vector<std::string> lines;
  process::RunResult r = process::Run({"/bin/sh", "-c", "head -c 70000 /dev/zero | tr '\\0' x; printf '\\nend\\n'"},
                                      10000, 100, nullptr, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output.size(), 100u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(64 * 1024, 'x'));
  EXPECT_EQ(lines[1], "end");
}

}  // namespace

// The log file: line format, the span between LogStart and LogStop, rotation at 1048575 bytes,
// silence when the folder cannot be written, and the rate limit of repeating failures.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "log.h"
#include "log_rate_limit.h"
#include "media.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Reads the whole file as raw bytes, so CR LF endings and UTF-8 text reach the checks unchanged.
std::string Read(const std::string& path) {
  std::vector<char> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Splits only on CR LF, so a lone LF stays inside its line. Text that does not end in CR LF leaves
// a last piece, which the format checks reject. An empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));  // a line without its CR LF: fails the format checks
      break;
    }
    lines.push_back(text.substr(at, end - at));
    // Steps over both bytes of the CR LF.
    at = end + 2;
  }
  return lines;
}

// The stamp "[YYYY-MM-DD HH:MM:SS]" is 1 + 10 + 1 + 8 + 1 = 21 characters, which is why the tests
// below compare substr(21), keeping the space before the tag.
const std::regex kLine(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[[A-Z]+\] .*)");

class LogTest : public ::testing::Test {
 protected:
  // Points the log at dir_/Sonderlane/sonderlane.log. TearDown stops the logger so a test that
  // fails midway leaves no started log behind for the next one.
  void SetUp() override { setenv("XDG_STATE_HOME", dir_.path().c_str(), 1); }
  void TearDown() override { LogStop(); }
  std::string Folder() const { return dir_.file("Sonderlane"); }
  std::string LogFile() const { return dir_.file("Sonderlane/sonderlane.log"); }
  TempDir dir_;
};

TEST_F(LogTest, StartAndStopWriteTimeStampedLinesEndingInCrLf) {
  // before and after bracket the writes; the loop below builds every stamp a second in that span
  // could give, so the check holds even when the clock ticks over during the test.
  std::time_t before = std::time(nullptr);
  LogStart();
  LogWrite("PLAY", "caf\u00e9 \u266b");
  LogStop();
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(LogFilePath(), LogFile());

  std::string text = Read(LogFile());
  // Checked before Lines because a missing final CR LF would otherwise show up only as a malformed
  // last line.
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0].substr(21), " [INIT] Sonderlane logger started");
  EXPECT_EQ(lines[1].substr(21), " [PLAY] caf\u00e9 \u266b");
  EXPECT_EQ(lines[2].substr(21), " [EXIT] Sonderlane logger stopped");
  // The stamp is the local time of writing.
  std::vector<std::string> stamps;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%Y-%m-%d %H:%M:%S]", &local);
    stamps.push_back(buf);
  }
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), line.substr(0, 21)), stamps.end()) << line;
  }
}

// Before the start, after the stop, and at a stop without a start, nothing is written. So the file
// holds only the INIT and EXIT lines of the one start/stop pair, which makes 2.
TEST_F(LogTest, NothingIsWrittenOutsideStartAndStop) {
  LogWrite("EARLY", "before the start");
  EXPECT_FALSE(fs::exists(LogFile()));
  LogStop();  // not started: nothing
  EXPECT_FALSE(fs::exists(LogFile()));
  LogStart();
  LogStop();
  LogWrite("LATE", "after the stop");
  EXPECT_EQ(Lines(Read(LogFile())).size(), 2u);
}

// A second start appends to the file rather than truncating it, giving INIT, EXIT, INIT, EXIT.
TEST_F(LogTest, TwoStartsAppendToTheSameFile) {
  LogStart();
  LogStop();
  LogStart();
  LogStop();
  std::vector<std::string> lines = Lines(Read(LogFile()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("[INIT]"), std::string::npos);
  EXPECT_NE(lines[1].find("[EXIT]"), std::string::npos);
  EXPECT_NE(lines[2].find("[INIT]"), std::string::npos);
  EXPECT_NE(lines[3].find("[EXIT]"), std::string::npos);
}

// The boundary: 1048575 bytes of filler stay and get the INIT line appended. 1048576 bytes move to
// .old, replacing the older backup, and INIT opens a fresh file.
TEST_F(LogTest, ALogAbove1048575BytesMovesToTheBackupFirst) {
  struct Case {
    size_t size;
    bool rotates;
  } cases[] = {{1048575, false}, {1048576, true}};
  const std::string older = "an older backup\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string filler(c.size, 'x');
    fs::create_directories(Folder());
    WriteFileBytes(LogFile(), filler);
    WriteFileBytes(LogFile() + ".old", older);
    // Read before LogStop, so the file holds the filler and the INIT line but no EXIT line yet.
    LogStart();  // its INIT line is the next line
    std::string log = Read(LogFile());
    std::string backup = Read(LogFile() + ".old");
    LogStop();
    if (c.rotates) {
      EXPECT_TRUE(backup == filler) << "the backup is replaced by the log";
      EXPECT_EQ(Lines(log).size(), 1u) << "the line starts a new file";
      EXPECT_NE(log.find("[INIT]"), std::string::npos);
    } else {
      EXPECT_EQ(backup, older);
      ASSERT_EQ(log.size() > c.size, true);
      EXPECT_TRUE(log.compare(0, c.size, filler) == 0) << "the line is appended";
      EXPECT_NE(log.find("[INIT]", c.size), std::string::npos);
    }
  }
}

// Each case gets its own TempDir and XDG_STATE_HOME, so one broken folder cannot affect the next.
// Start, write and stop must all return without leaving a log or a backup.
TEST_F(LogTest, AFolderThatCannotBeWrittenLosesTheLinesQuietly) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> prepare;
  } cases[] = {
      {"the folder is a file", [](const std::string& folder) { WriteFileBytes(folder, "x"); }},
      {"the log is a folder",
       [](const std::string& folder) { fs::create_directories(folder + "/sonderlane.log"); }},
      {"the folder is write-protected",
       [](const std::string& folder) {
         fs::create_directories(folder);
         chmod(folder.c_str(), 0555);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Root ignores mode 0555, so that case could not fail and is skipped.
    if (std::string(c.what) == "the folder is write-protected" && geteuid() == 0) {
      std::cout << "skipped: " << c.what << " (root writes everywhere)\n";
      continue;
    }
    TempDir state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::string folder = state.file("Sonderlane");
    c.prepare(folder);
    LogStart();
    LogWrite("PLAY", "lost");
    LogStop();
    if (fs::is_directory(folder)) {
      EXPECT_FALSE(fs::is_regular_file(folder + "/sonderlane.log"));
      EXPECT_FALSE(fs::exists(folder + "/sonderlane.log.old"));
      chmod(folder.c_str(), 0755);
    } else {
      EXPECT_EQ(Read(folder), "x");
    }
  }
}

// HOME points at a temporary folder, so the ~/.local/state fallback lands inside the test's own
// folder. A relative XDG_STATE_HOME falls back the same way as an unset one.
TEST_F(LogTest, TheFolderFollowsXdgStateHome) {
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  struct Case {
    const char* state;  // nullptr: unset
    std::string folder;
  } cases[] = {
      {nullptr, home.file(".local/state/Sonderlane")},
      {"relative/state", home.file(".local/state/Sonderlane")},  // relative values are ignored
      {dir_.path().c_str(), Folder()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state ? c.state : "(unset)");
    if (c.state) {
      setenv("XDG_STATE_HOME", c.state, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    LogStart();
    LogStop();
    EXPECT_EQ(LogFilePath(), c.folder + "/sonderlane.log");
    EXPECT_TRUE(fs::is_regular_file(c.folder + "/sonderlane.log"));
  }
}

// 4 threads × 200 lines = 800, plus INIT and EXIT = 802. Thread t writes the letter 'a' + t, so
// thread 3 writes 100 'd's under tag T3.
TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  LogStart();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogWrite("T" + std::to_string(t), std::string(100, 'a' + t));
    });
  }
  for (auto& w : writers) w.join();
  LogStop();
  std::vector<std::string> lines = Lines(Read(LogFile()));
  ASSERT_EQ(lines.size(), 802u);
  const std::regex thread_line(R"(\[[-0-9: ]+\] \[T([0-3])\] ([a-d]{100}))");
  // Skips the INIT line at index 0 and the EXIT line at the end. A line mixed from two writers
  // would fail the match or pair a tag digit with the wrong letter.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, thread_line)) << lines[i];
    EXPECT_EQ(m[2].str(), std::string(100, 'a' + std::stoi(m[1].str())));
  }
}

// A failure repeated 100 000 times writes its first 10 lines and, at the stop, one line with the
// count of the rest; another kind keeps its own 10 meanwhile, and plain lines are never held.
TEST_F(LogTest, AFloodOfFailuresLeavesAFewLinesAndTheirCount) {
  // PLAY fails 100000 times and AUDIO fails 100 times (every i divisible by 1000). The expected
  // lines are INIT, 10 PLAY, 10 AUDIO, NOTE, two count lines and EXIT, which makes 25. The
  // 4096-byte bound shows the flood did not grow the file.
  LogStart();
  for (int i = 0; i < 100000; ++i) {
    LogFailure("PLAY", "open file", "Cannot open /music/" + std::to_string(i) + ".mp3: broken");
    if (i % 1000 == 0) LogFailure("AUDIO", "Network", "station " + std::to_string(i) + " gone");
  }
  LogWrite("NOTE", "never held back");
  LogStop();
  EXPECT_LT(fs::file_size(LogFile()), 4096u);
  std::vector<std::string> lines = Lines(Read(LogFile()));
  ASSERT_EQ(lines.size(), 1u + 10 + 10 + 1 + 2 + 1) << Read(LogFile());
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  // The 20 admitted failures sit at indexes 1 to 20 and the NOTE at 21. The two count lines follow
  // at 22 and 23, written by the stop.
  EXPECT_EQ(lines[1].substr(21), " [PLAY] Cannot open /music/0.mp3: broken");
  EXPECT_EQ(lines[21].substr(21), " [NOTE] never held back");
  const std::regex dropped(
      R"(\[[-0-9: ]+\] \[(PLAY|AUDIO)\] (open file|Network): (\d+) more lines like this since )"
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} were left out)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[22], m, dropped)) << lines[22];
  // AUDIO: 100 − 10 = 90 left out. PLAY below: 100000 − 10 = 99990.
  EXPECT_EQ(m[1].str() + " " + m[3].str(), "AUDIO 90");
  ASSERT_TRUE(std::regex_match(lines[23], m, dropped)) << lines[23];
  EXPECT_EQ(m[1].str() + " " + m[3].str(), "PLAY 99990");
  EXPECT_EQ(lines[24].substr(21), " [EXIT] Sonderlane logger stopped");
}

TEST_F(LogTest, ALineBreakInAMessageStaysOnItsLine) {
  LogStart();
  // The CR LF becomes two spaces and the lone LF one space, giving "first  second third".
  LogFailure("DB", "open", "first\r\nsecond\nthird");
  LogStop();
  std::vector<std::string> lines = Lines(Read(LogFile()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(21), " [DB] first  second third");
}

// The limiter on its own, over times given to it: a window of 600 s admits 10 lines per tag and
// kind; its count is told once the window ends, and the next line opens a new window.
TEST(LogRateLimiter, WindowsPerTagAndKind) {
  using support::LogRateLimiter;
  // Times are passed in, so windows open and close without waiting on the clock.
  LogRateLimiter limiter;
  const std::time_t t0 = 1'000'000;
  int admitted = 0;
  // Admit's bool adds as 0 or 1. 25 calls one second apart all fall in one window, so 10 are
  // admitted and 15 dropped.
  for (int i = 0; i < 25; ++i) admitted += limiter.Admit("PLAY", "open file", t0 + i);
  EXPECT_EQ(admitted, 10);
  EXPECT_TRUE(limiter.Admit("AUDIO", "open file", t0 + 30)) << "another tag: its own window";
  EXPECT_TRUE(limiter.Admit("PLAY", "open stream", t0 + 30)) << "another kind: its own window";

  // The window opened at t0 lasts 600 s, so it has not ended at t0 + 599 and has ended at t0 +
  // 600. The AUDIO and "open stream" windows dropped nothing, so they give no entry.
  EXPECT_TRUE(limiter.TakeEnded(t0 + 599).empty()) << "the window has not ended";
  std::vector<LogRateLimiter::Dropped> ended = limiter.TakeEnded(t0 + 600);
  ASSERT_EQ(ended.size(), 1u) << "windows that dropped nothing end without a count";
  EXPECT_EQ(ended[0].tag, "PLAY");
  EXPECT_EQ(ended[0].kind, "open file");
  EXPECT_EQ(ended[0].count, 15u);
  EXPECT_EQ(ended[0].since, t0);
  // TakeEnded removes what it returns, so a count is told only once.
  EXPECT_TRUE(limiter.TakeEnded(t0 + 601).empty()) << "told once";

  // A new window after the old one ended; a clock set back ends it too.
  admitted = 0;
  // A new PLAY window opens at t0 + 700: of 12 calls, 10 are admitted and 2 dropped. The following
  // TakeEnded(t0 + 100) lies before that window's start, a clock set back, and ends it with count
  // 2.
  for (int i = 0; i < 12; ++i) admitted += limiter.Admit("PLAY", "open file", t0 + 700);
  EXPECT_EQ(admitted, 10);
  ended = limiter.TakeEnded(t0 + 100);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].count, 2u);
  // 11 DB calls at t0 drop 1. TakeAll returns that window although it has not ended, then leaves
  // nothing for the second call.
  for (int i = 0; i < 11; ++i) limiter.Admit("DB", "statement", t0);
  ended = limiter.TakeAll();
  ASSERT_EQ(ended.size(), 1u) << "the stop tells windows that have not ended";
  EXPECT_EQ(ended[0].tag, "DB");
  EXPECT_EQ(ended[0].count, 1u);
  EXPECT_TRUE(limiter.TakeAll().empty());
}

}  // namespace

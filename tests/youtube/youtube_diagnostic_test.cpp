// The yt-dlp check of the Help menu with real programs: one that prints a version, one that runs
// and prints nothing, none at all; run on a worker and shown on the UI thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "media.h"
#include "recording_shell.h"
#include "youtube_settings.h"
#include "youtube_diagnostic.h"

namespace {

using youtube::YtDlpCheck;

// Writes an executable shell script with the given body into the test folder and returns its path.
// It is made executable so the check can run it like a real program.
std::string Script(const testsupport::TempDir& dir, const char* name, const std::string& body) {
  const std::string path = dir.file(name);
  testsupport::WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(YouTubeDiagnostic, TheThreeOutcomes) {
  testsupport::TempDir dir;
  // The trailing spaces of the version are trimmed in the result.
  const std::string working = Script(dir, "yt-dlp", "echo '2023.03.04  '");
  const std::string silent = Script(dir, "silent", "exit 2");

  // The log path is not checked here, only shown in the text, as the find below confirms.
  YtDlpCheck ok = youtube::CheckYtDlp(working, "/state/sonderlane.log");
  EXPECT_EQ(ok.outcome, YtDlpCheck::Outcome::Working);
  EXPECT_EQ(ok.version, "2023.03.04");
  const std::string text = youtube::YtDlpCheckText(ok);
  // rfind with position 0 tests whether the text starts with the given prefix.
  EXPECT_EQ(text.rfind("yt-dlp is working.\n\nPath: " + working + "\nVersion: 2023.03.04\n\n"
                       "libmpv (for video / fallback): ", 0), 0u) << text;
  EXPECT_NE(text.find("check the log file at:\n/state/sonderlane.log"), std::string::npos) << text;
  EXPECT_EQ(youtube::YtDlpCheckIcon(ok), shell::Icon::Information);

  // A program that runs, prints nothing and exits nonzero is present but failed, not missing.
  YtDlpCheck failed = youtube::CheckYtDlp(silent, "");
  EXPECT_EQ(failed.outcome, YtDlpCheck::Outcome::FailedToRun);
  EXPECT_EQ(youtube::YtDlpCheckText(failed), "yt-dlp is present but failed to run.\n\nPath: " + silent);
  EXPECT_EQ(youtube::YtDlpCheckIcon(failed), shell::Icon::Error);

  // An empty path, a path to nothing and a folder are each reported as not found.
  for (const std::string& none : {std::string(), dir.file("absent"), dir.path().string()}) {
    YtDlpCheck missing = youtube::CheckYtDlp(none, "");
    EXPECT_EQ(missing.outcome, YtDlpCheck::Outcome::NotFound) << none;
    EXPECT_EQ(youtube::YtDlpCheckIcon(missing), shell::Icon::Warning);
    EXPECT_EQ(youtube::YtDlpCheckText(missing).rfind("yt-dlp not found.\n", 0), 0u);
  }
}

TEST(YouTubeDiagnostic, TheCommandAnswersOnTheUiThreadWithTheBox) {
  testsupport::TempDir dir;
  testsupport::RecordingShell shell;
  // The sleep ensures the answer cannot exist yet when the command returns.
  youtube::Settings().YtdlpPath = Script(dir, "yt-dlp", "sleep 0.2; echo 2024.01.01");
  youtube::TestYouTubePlaybackCommand();  // returns at once; the check runs on a worker
  EXPECT_TRUE(shell.boxes.empty());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs posted tasks every 10 ms until one has run, giving up after 20 seconds.
  while (shell.RunPostedTasks() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(shell.boxes.size(), 1u);
  EXPECT_EQ(shell.boxes[0].caption, "Test YouTube playback");
  EXPECT_NE(shell.boxes[0].text.find("Version: 2024.01.01"), std::string::npos);
  // The setting is shared, so it is cleared to keep it out of later tests.
  youtube::Settings().YtdlpPath.clear();
}

}  // namespace

// The yt-dlp and video-engine check, run on a worker and shown on the UI thread.
#include "youtube_diagnostic.h"

#include <sys/stat.h>

#include <thread>

#include "log.h"
#include "process.h"
#include "tr.h"
#include "video_engine.h"
#include "youtube_settings.h"

namespace youtube {

namespace {

// How long yt-dlp may take to print its version (it starts a Python interpreter).
constexpr int kVersionTimeoutMs = 10000;

// An empty path is rejected before stat, so an unset yt-dlp path leaves the check with its default
// outcome.
bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// UI thread: the box, owned by the window the user is in.
void Show(std::unique_ptr<YtDlpCheck> check) {
  // Without a main window nothing is shown, and the check is freed with the unique_ptr.
  if (shell::MainWindow* w = shell::Main()) {
    w->ShowMessage(YtDlpCheckText(*check), Tr("Test YouTube playback"), YtDlpCheckIcon(*check));
  }
}

}  // namespace

YtDlpCheck CheckYtDlp(const std::string& path, const std::string& log_path) {
  YtDlpCheck check;
  check.path = path;
  check.log_path = log_path;
  if (!IsFile(path)) return check;
  process::RunResult run = process::Run({path, "--version"}, kVersionTimeoutMs, 4096);
  check.version = TrimEnd(run.output);
  // A yt-dlp that started but printed nothing also counts as failed; the log names the cause: the
  // errno when it never started, the 10 s timeout, or else its exit status.
  if (!run.started || check.version.empty()) {
    check.outcome = YtDlpCheck::Outcome::FailedToRun;
    LogWrite("YOUTUBE", "yt-dlp " + path + " did not run: " +
                            (!run.started ? "could not start (errno " + std::to_string(run.error) + ")"
                             : run.timed_out ? "no answer within 10 s"
                                             : "no output, exit status " + std::to_string(run.exit_status)));
    return check;
  }
  check.outcome = YtDlpCheck::Outcome::Working;
  // The video engine is checked only here, since only the Working text shows it.
  check.video_engine = video::VideoEngineLoadable();
  return check;
}

std::string YtDlpCheckText(const YtDlpCheck& check) {
  switch (check.outcome) {
    case YtDlpCheck::Outcome::NotFound:
      return Tr("yt-dlp not found.\n\nSonderlane looks for it in:\n  - ~/.local/share/Sonderlane/yt-dlp\n"
                "  - <install>/lib/yt-dlp\n  - <install>/yt-dlp\n  - system PATH");
    case YtDlpCheck::Outcome::Working:
      return Tr("yt-dlp is working.\n\nPath: ") + check.path + "\n" + Tr("Version: ") + check.version + "\n\n" +
             Tr("libmpv (for video / fallback): ") + Tr(check.video_engine ? "available" : "not available") +
             "\n" + Tr("If a YouTube video still fails, check the log file at:\n") + check.log_path;
    case YtDlpCheck::Outcome::FailedToRun:
      return Tr("yt-dlp is present but failed to run.\n\nPath: ") + check.path;
  }
  // Reached only for a value outside the three outcomes.
  return {};
}

shell::Icon YtDlpCheckIcon(const YtDlpCheck& check) {
  switch (check.outcome) {
    case YtDlpCheck::Outcome::NotFound: return shell::Icon::Warning;
    case YtDlpCheck::Outcome::Working: return shell::Icon::Information;
    case YtDlpCheck::Outcome::FailedToRun: return shell::Icon::Error;
  }
  return shell::Icon::Information;
}

void TestYouTubePlaybackCommand() {
  // The path and the log path are read here on the UI thread and copied into the worker; the
  // detached thread runs the check, which can take up to 10 s, and PostResult hands the result to
  // Show on the UI thread, so the command returns at once.
  std::string path = youtube::Settings().YtdlpPath;
  std::string log_path = LogFilePath();
  std::thread([path, log_path] {
    shell::PostResult(std::make_unique<YtDlpCheck>(CheckYtDlp(path, log_path)), Show);
  }).detach();
}

}  // namespace youtube

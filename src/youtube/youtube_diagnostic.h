// The Help menu's "Test YouTube playback": whether the yt-dlp program in use runs (its version)
// and whether the video engine's library loads, in one message box.
#pragma once

#include <memory>
#include <string>

#include "shell.h"

namespace youtube {

struct YtDlpCheck {
  enum class Outcome { NotFound, Working, FailedToRun } outcome = Outcome::NotFound;
  std::string path;     // the yt-dlp program checked
  std::string version;  // what `--version` printed, trailing line ends and spaces removed
  bool video_engine = false;
  std::string log_path;
};

// Worker thread: runs `path --version` (at most 10 s) and looks for the video engine's library.
YtDlpCheck CheckYtDlp(const std::string& path, const std::string& log_path);

// The box's text and icon for a check.
std::string YtDlpCheckText(const YtDlpCheck& check);
shell::Icon YtDlpCheckIcon(const YtDlpCheck& check);

// Command 118: checks the yt-dlp program found at start on a worker and shows the box captioned
// "Test YouTube playback" when done; the window keeps answering meanwhile.
void TestYouTubePlaybackCommand();

}  // namespace youtube

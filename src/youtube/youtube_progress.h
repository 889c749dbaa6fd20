// How far the YouTube downloads under way have come: the play's download into the cache and the
// saves to the Downloads folder, each with the last percentage yt-dlp printed. yt-dlp is asked for
// one progress line of ours per update; the worker that runs it feeds each line to its record, and
// a key asks for the whole as one spoken sentence. Any thread: the record is behind a lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace youtube {

// yt-dlp's options for one line per progress update on standard output, even with --quiet: the
// bytes downloaded, the total and the estimated total, after a prefix of ours.
std::vector<std::string> ProgressArguments();

// The percentage of one of those lines, 0 to 100 (rounded down; more than the total is 100, less
// than nothing 0); -1 for any other line and for a line that gives no amount ("NA").
int ParseProgressLine(std::string_view line);

enum class DownloadKind { Play, Save };

struct DownloadState {
  DownloadKind kind = DownloadKind::Play;
  std::string title;  // a save's title; empty for a play
  int percent = -1;   // -1 until yt-dlp gave an amount
};

// One download in the record from its construction to its destruction (made on the worker that
// runs yt-dlp, around the run).
class DownloadProgress {
 public:
  DownloadProgress(DownloadKind kind, std::string title);
  ~DownloadProgress();
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  // A line of yt-dlp's output: a progress line sets the percentage, any other is ignored.
  void OnLine(std::string_view line);

 private:
  unsigned long id_;
};

// The downloads under way, oldest first.
std::vector<DownloadState> DownloadsUnderWay();

// The sentence for them: "Downloading audio: 42 percent" for a play, "Downloading <title>: 42
// percent" for a save (without the amount before yt-dlp gave one), several joined by commas;
// "No download in progress" when there is none.
std::string DownloadProgressText();
// Says it (the key's command, from the main window and the YouTube window). UI thread.
void SpeakDownloadProgress();

}  // namespace youtube

// The YouTube window (wx, modeless): search words or a pasted address, the videos found, more
// of them, playing or saving one. Searches and playlist loads run on a worker while the window
// keeps answering keys; Escape stops a pending one, or closes the window. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "youtube_search.h"

class wxDialog;
class wxWindow;

namespace youtube {

// Window and control ids.
enum : int {
  kYouTubeWindowId = 750,
  kYouTubeQueryId = 751,
  kYouTubeResultsId = 752,
  kYouTubeLoadMoreId = 753,
  kYouTubeDownloadId = 754,
};

// Command 105: brings the window forward when it is open; else opens it, owned by `owner`, when
// yt-dlp is there, and otherwise says in a message box that yt-dlp is not configured.
void OpenYouTubeWindow(wxWindow* owner);

// The open window, or null.
wxDialog* YouTubeWindow();

// The results, the query, the next-page token and the playlist back to nothing.
void ResetYouTubeState();

// Tests: the results the window holds, and how long yt-dlp may run (0: the normal time).
const std::vector<YouTubeResult>& YouTubeResultsForTesting();
void SetYtDlpTimeoutForTesting(int timeout_ms);

}  // namespace youtube

// Keeping yt-dlp current: once per run, a little after start-up, a worker asks the release
// service for the newest yt-dlp release and, when the program's own copy (KeptYtDlpPath(),
// $XDG_DATA_HOME/Sonderlane/yt-dlp) is missing or older than that release, downloads the release's
// yt-dlp program (the zipapp) in its place. From then on that copy is the yt-dlp program of the run
// (youtube::Settings().YtdlpPath), and of later runs, since FindYtDlp looks there first. The release
// tag of the copy is remembered in the settings file ([YouTube] YtdlpVersion, written only here).
//
// The check runs in the background and says nothing: its outcome, a failure included, goes to the
// log (tag "YTDLP"). A failure changes nothing: the yt-dlp program found at start-up stays in use.
//
// Replacing the copy is atomic: the download goes to "yt-dlp.new" beside it (through the network
// layer's own temporary file, so a body cut short or a failed write never gets that name), is made
// executable (0755) and flushed to disk, and is renamed over the old copy. Until that rename the
// old copy is untouched; a yt-dlp run in progress keeps running the old file.
//
// Threads: Start and Shutdown are the UI thread's. The network work and the file work run on one
// worker with a cancel token; the outcome is handed to the UI thread (shell::PostTask), which
// alone sets YtdlpPath and writes YtdlpVersion.
#pragma once

#include <chrono>
#include <string>

#include "http_fetch.h"

namespace youtube {

// The release service's paths, appended to the hosts of the settings (YtdlpApiHost,
// YtdlpDownloadHost).
inline constexpr const char* kYtdlpReleasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
inline constexpr const char* kYtdlpDownloadPath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp";
// Redirects the program's download may take (the download site sends it on to its file store):
// three are followed, a fourth fails the download.
inline constexpr int kYtdlpDownloadRedirects = 3;
// The wait before the check: the window and the first sound come first.
inline constexpr std::chrono::milliseconds kYtdlpUpkeepDelay{5000};
// The longest release tag kept (the settings file keeps the value in 64 characters).
inline constexpr std::size_t kMaxYtdlpTagLength = 63;

// The release tag in the release service's answer (a JSON object with "tag_name"); empty when the
// answer is not such an object or the tag is empty, longer than kMaxYtdlpTagLength or holds
// control characters.
std::string ParseReleaseTag(const std::string& body);

// Replaces the file `kept` by the program at `url` (at most `max_redirects` redirects), as
// described above. Creates the folder of `kept` (0700) when missing. Blocking: a worker's. Empty
// on success, else why it failed ("The server answered with status 404", "Cannot write the file:
// No space left on device", ...); on failure `kept` is as it was and no temporary file is left.
std::string ReplaceKeptYtDlp(const std::string& url, const std::string& kept, int max_redirects,
                             net::CancelToken* cancel);

// What one check needs, gathered on the UI thread before the worker starts.
struct UpkeepRequest {
  std::string release_url;     // the release information
  std::string download_url;    // the program
  std::string kept_path;       // where the program's own copy lies; empty: none can be kept
  std::string stored_version;  // YtdlpVersion as read from the settings file
  std::chrono::milliseconds delay{0};
};

struct UpkeepOutcome {
  enum class Kind { UpToDate, Updated, Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::string tag;    // the newest release's tag, when one was read
  std::string error;  // Failed: why
};

// One check, blocking (the worker's body): waits `delay` (a cancel ends the wait at once), reads
// the newest tag, and downloads the program when the kept copy is missing or its stored version
// differs from the tag (compared exactly).
UpkeepOutcome RunYtDlpUpkeep(const UpkeepRequest& request, net::CancelToken* cancel);

// UI thread. Starts the check on a worker and returns at once; nothing when a check was started
// before in this run. The outcome is logged; on an update YtdlpPath becomes the kept copy and
// YtdlpVersion is written with the tag.
void StartYtDlpUpkeep();
// The same after `delay` instead of kYtdlpUpkeepDelay, and again after a Shutdown (tests).
void StartYtDlpUpkeepAfter(std::chrono::milliseconds delay);
// UI thread: a check's outcome has not yet been handled.
bool YtDlpUpkeepRunning();
// UI thread, at exit: cancels the check (it ends within about 100 ms, a half-done download
// leaving the old copy as it was), waits for the worker and drops its outcome.
void ShutdownYtDlpUpkeep();

}  // namespace youtube

// Keeping yt-dlp current: the check on its worker, the atomic replacement of the kept copy, and
// the outcome taken over on the UI thread.
#include "ytdlp_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "http_download.h"
#include "log.h"
#include "profile.h"
#include "settings_file.h"
#include "shell.h"
#include "thread_check.h"
#include "user_folders.h"
#include "worker_threads.h"
#include "youtube_settings.h"

namespace youtube {

namespace {

constexpr const char* kLogTag = "YTDLP";

std::string ErrnoText(int err) { return std::system_category().message(err); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file starts like a script ("#!"): the release's program is a Python zipapp with its
// interpreter line. An error page served with status 200 (a captive portal) does not.
bool LooksLikeProgram(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[2] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 2 && head[0] == '#' && head[1] == '!';
}

// Makes the file executable and flushes it (content and mode) to disk; 0 or the errno.
int MakeExecutableOnDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) err = errno;
  ::close(fd);
  return err;
}

// Flushes a folder's entries (a rename in it) to disk; a failure only weakens durability.
void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Waits `delay` or until `cancel` is set; false when cancelled.
bool WaitUnlessCancelled(std::chrono::milliseconds delay, net::CancelToken* cancel) {
  std::mutex mutex;
  std::condition_variable woken;
  bool cancelled = false;
  const int hook = cancel->Attach([&] {
    {
      std::lock_guard lk(mutex);
      cancelled = true;
    }
    woken.notify_all();
  });
  {
    std::unique_lock lk(mutex);
    woken.wait_for(lk, delay, [&] { return cancelled; });
  }
  cancel->Detach(hook);
  return !cancel->Cancelled();
}

// ---- The run, UI thread only ----

struct UpkeepState {
  std::optional<ui::WorkerThreads> workers;
  std::shared_ptr<net::CancelToken> cancel;  // the running check's
  unsigned run = 0;                           // the running check's number; 0: none
  unsigned last_run = 0;
  bool started = false;                       // a check was started in this run
};

UpkeepState& State() {
  SL_ASSERT_UI_THREAD();
  static UpkeepState state;
  return state;
}

void Deliver(unsigned run, const std::string& kept_path, const UpkeepOutcome& outcome) {
  UpkeepState& s = State();
  if (run == 0 || run != s.run) return;  // shut down meanwhile: the outcome is dropped
  s.run = 0;
  switch (outcome.kind) {
    case UpkeepOutcome::Kind::UpToDate:
      LogWrite(kLogTag, "yt-dlp " + outcome.tag + " is the newest release: " + kept_path);
      break;
    case UpkeepOutcome::Kind::Updated:
      Settings().YtdlpPath = kept_path;
      if (!profile::WriteString(SettingsFilePath(), "YouTube", "YtdlpVersion", outcome.tag)) {
        LogWrite(kLogTag, "Could not write the yt-dlp version to " + SettingsFilePath() + ": " +
                              ErrnoText(errno));
      }
      LogWrite(kLogTag, "yt-dlp updated to " + outcome.tag + ": " + kept_path);
      break;
    case UpkeepOutcome::Kind::Failed:
      LogWrite(kLogTag, "The yt-dlp update failed: " + outcome.error);
      break;
    case UpkeepOutcome::Kind::Cancelled:
      break;
  }
}

}  // namespace

std::string ParseReleaseTag(const std::string& body) {
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto it = doc.find("tag_name");
  if (it == doc.end() || !it->is_string()) return {};
  std::string tag = it->get<std::string>();
  if (tag.empty() || tag.size() > kMaxYtdlpTagLength) return {};
  for (unsigned char c : tag) {
    if (c < 0x20 || c == 0x7f) return {};  // the settings file keeps one line per value
  }
  return tag;
}

std::string ReplaceKeptYtDlp(const std::string& url, const std::string& kept, int max_redirects,
                             net::CancelToken* cancel) {
  if (kept.empty()) return "There is no folder for the program's own copy of yt-dlp";
  const std::string folder = FolderOf(kept);
  if (int err = desktop::MakeFolders(folder); err != 0)
    return "Cannot create the folder " + folder + ": " + ErrnoText(err);
  const std::string temp = kept + ".new";
  // Leftovers of a run that ended in the middle.
  ::unlink(temp.c_str());
  ::unlink((temp + ".part").c_str());

  const net::DownloadResult got = net::DownloadToFile(url, temp, cancel, max_redirects);
  if (!got.ok) return got.error_text;  // the network layer left no file behind
  auto fail = [&temp](std::string why) {
    ::unlink(temp.c_str());
    return why;
  };
  if (got.bytes == 0) return fail("The server sent an empty file");
  if (!LooksLikeProgram(temp)) return fail("The file downloaded is not the yt-dlp program");
  if (int err = MakeExecutableOnDisk(temp); err != 0)
    return fail("Cannot make " + temp + " executable: " + ErrnoText(err));
  if (cancel && cancel->Cancelled()) return fail("Cancelled");
  if (::rename(temp.c_str(), kept.c_str()) != 0)
    return fail("Cannot replace " + kept + ": " + ErrnoText(errno));
  SyncFolder(folder);
  return {};
}

UpkeepOutcome RunYtDlpUpkeep(const UpkeepRequest& request, net::CancelToken* cancel) {
  UpkeepOutcome out;
  net::CancelToken own;
  if (!cancel) cancel = &own;
  if (!WaitUnlessCancelled(request.delay, cancel)) {
    out.kind = UpkeepOutcome::Kind::Cancelled;
    return out;
  }
  net::FetchReport report;
  const std::string body = net::HttpGetTextReported(request.release_url, {}, &report, cancel);
  if (cancel->Cancelled()) {
    out.kind = UpkeepOutcome::Kind::Cancelled;
    return out;
  }
  if (body.empty()) {
    out.error = "No answer from " + request.release_url +
                (report.error_text.empty() ? std::string()
                                           : std::string(": ") + report.error_text);
    return out;
  }
  out.tag = ParseReleaseTag(body);
  if (out.tag.empty()) {
    out.error = "No release tag in the answer of " + request.release_url + " (status " +
                std::to_string(report.status) + ")";
    return out;
  }
  if (request.stored_version == out.tag && !request.kept_path.empty() &&
      IsRegularFile(request.kept_path)) {
    out.kind = UpkeepOutcome::Kind::UpToDate;
    return out;
  }
  out.error =
      ReplaceKeptYtDlp(request.download_url, request.kept_path, kYtdlpDownloadRedirects, cancel);
  if (cancel->Cancelled()) {
    out.kind = UpkeepOutcome::Kind::Cancelled;
  } else if (out.error.empty()) {
    out.kind = UpkeepOutcome::Kind::Updated;
  } else {
    out.error = "yt-dlp " + out.tag + " from " + request.download_url + ": " + out.error;
  }
  return out;
}

void StartYtDlpUpkeep() {
  if (State().started) return;
  StartYtDlpUpkeepAfter(kYtdlpUpkeepDelay);
}

void StartYtDlpUpkeepAfter(std::chrono::milliseconds delay) {
  UpkeepState& s = State();
  if (s.run != 0) return;  // one check at a time
  s.started = true;
  UpkeepRequest request;
  const YouTubeSettings& settings = Settings();
  request.release_url = settings.YtdlpApiHost + kYtdlpReleasePath;
  request.download_url = settings.YtdlpDownloadHost + kYtdlpDownloadPath;
  request.kept_path = KeptYtDlpPath();
  request.stored_version = profile::ReadString(SettingsFilePath(), "YouTube", "YtdlpVersion", "",
                                               kMaxYtdlpTagLength);
  request.delay = delay;

  if (!s.workers) s.workers.emplace();
  s.cancel = std::make_shared<net::CancelToken>();
  const unsigned run = ++s.last_run == 0 ? ++s.last_run : s.last_run;
  s.run = run;
  auto started = s.workers->Start(
      [request = std::move(request), cancel = s.cancel, run](const net::CancelToken&) {
        const UpkeepOutcome outcome = RunYtDlpUpkeep(request, cancel.get());
        shell::PostTask(shell::UiTask([run, kept = request.kept_path, outcome] {
          Deliver(run, kept, outcome);
        }));
      });
  if (!started) {
    s.run = 0;
    LogWrite(kLogTag, "The yt-dlp update could not start a thread");
  }
}

bool YtDlpUpkeepRunning() { return State().run != 0; }

void ShutdownYtDlpUpkeep() {
  UpkeepState& s = State();
  s.run = 0;  // an outcome still on its way is dropped
  if (s.cancel) s.cancel->Cancel();
  s.workers.reset();  // cancels and joins
  s.cancel.reset();
}

}  // namespace youtube

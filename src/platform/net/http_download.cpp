// Files downloaded whole on libcurl (see http_download.h): one easy handle per call, driven by a
// multi handle on the calling thread; a cancel wakes the poll at once. The body goes straight
// from libcurl's write callback to the temporary file.
#include "http_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "curl_setup.h"

namespace net {
namespace {

constexpr int kPollMs = 1000;       // the idle poll; a cancel wakes it at once
constexpr int kMaxPartNames = 100;  // "x.part", "x.2.part" ... "x.100.part", then give up
constexpr const char* kCancelled = "Cancelled";

// ---- The process-wide limits, guarded by g_limits_mutex ----
std::mutex g_limits_mutex;
DownloadLimits g_limits;

std::string ErrnoText(int err) { return std::system_category().message(err); }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;  // a dangling link is a name taken too
}

// Creates the temporary file beside `target` under the first free name; -1 (and `err`) when
// none can be made.
int CreatePartFile(const std::string& target, std::string& part, int& err) {
  for (int i = 1; i <= kMaxPartNames; ++i) {
    part = i == 1 ? target + ".part" : target + "." + std::to_string(i) + ".part";
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST) return -1;  // another download may own that name: try the next
  }
  return -1;
}

// Renames `from` onto `to` unless `to` exists; 0 or the errno (EEXIST when `to` exists).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without that flag: a hard link refuses an existing name as well.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
  // Nor hard links (FAT): look, then rename; only the moment between the two is unguarded.
  if (Exists(to)) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- The transfer: the fields below belong to the calling thread, except `cancelled` (set
// by the cancel hook on any thread) ----
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  int fd = -1;
  std::uint64_t bytes = 0;
  int write_errno = 0;      // the write that failed, 0 when none
  bool bad_status = false;  // the final answer is not 2xx: its body is not saved
  std::atomic<bool> cancelled{false};
};

bool Is2xx(long status) { return status >= 200 && status <= 299; }

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->cancelled) return 0;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (!Is2xx(status)) {
    t->bad_status = true;
    return 0;  // ends the transfer: an error page is not an episode
  }
  for (size_t done = 0; done < n;) {
    ssize_t w = write(t->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      t->write_errno = errno;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  t->bytes += n;
  return n;
}

// Runs the transfer to its end, or until cancelled; its result goes to `code`.
void Drive(Transfer& t, CURLcode& code) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(t.multi, &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      return;
    }
    int queued = 0;
    bool finished = false;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) return;
    if (t.cancelled) return;
    curl_multi_poll(t.multi, nullptr, 0, kPollMs, nullptr);
  }
}

// The transfer into `t.fd`; the result's status and error text filled, ok left false.
void Perform(const std::string& url, Transfer& t, CancelToken* cancel, int max_redirects,
             DownloadResult& result) {
  curlsetup::GlobalInit();
  t.easy = curl_easy_init();
  t.multi = curl_multi_init();
  if (!t.easy || !t.multi) {
    if (t.easy) curl_easy_cleanup(t.easy);
    if (t.multi) curl_multi_cleanup(t.multi);
    result.error_text = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return;
  }
  const DownloadLimits limits = DefaultDownloadLimits();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curlsetup::HeaderList headers;
  headers.Add("Accept: */*");
  curlsetup::ApplyRequestRules(t.easy, {{}, limits.connect_ms, 0}, headers);
  curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, max_redirects)));
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
  // The stall limit: below 1 byte a second for that long ends the transfer.
  curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_seconds));

  int hook = -1;
  if (cancel) {
    CURLM* multi = t.multi;
    hook = cancel->Attach([&t, multi] {
      t.cancelled = true;
      curl_multi_wakeup(multi);
    });
  }
  CURLcode code = CURLE_OK;
  if (curl_multi_add_handle(t.multi, t.easy) != CURLM_OK)
    code = CURLE_FAILED_INIT;
  else if (!t.cancelled)
    Drive(t, code);
  if (cancel) cancel->Detach(hook);

  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<unsigned>(std::max(0L, status));
  if (t.cancelled) {
    result.error_text = kCancelled;
  } else if (t.write_errno != 0) {
    result.error_text = "Cannot write the file: " + ErrnoText(t.write_errno);
  } else if (t.bad_status || (code == CURLE_OK && !Is2xx(status))) {
    result.error_text = "The server answered with status " + std::to_string(status);
  } else if (code != CURLE_OK) {
    result.error_text = curlsetup::ErrorText(code, error_buffer);
  }
  curl_multi_remove_handle(t.multi, t.easy);
  curl_easy_cleanup(t.easy);
  curl_multi_cleanup(t.multi);
}

}  // namespace

DownloadLimits DefaultDownloadLimits() {
  std::lock_guard lk(g_limits_mutex);
  return g_limits;
}

void SetDefaultDownloadLimits(const DownloadLimits& limits) {
  std::lock_guard lk(g_limits_mutex);
  g_limits.connect_ms = std::max(1, limits.connect_ms);
  g_limits.stall_seconds = std::max(1, limits.stall_seconds);
}

DownloadResult DownloadToFile(const std::string& url, const std::string& target,
                              CancelToken* cancel, int max_redirects) {
  DownloadResult result;
  if (cancel && cancel->Cancelled()) {
    result.error_text = kCancelled;
    return result;
  }
  if (Exists(target)) {
    result.error_text = "The file already exists: " + target;
    return result;
  }
  Transfer t;
  std::string part;
  int err = 0;
  t.fd = CreatePartFile(target, part, err);
  if (t.fd < 0) {
    result.error_text = "Cannot create " + part + ": " + ErrnoText(err);
    return result;
  }
  Perform(url, t, cancel, max_redirects, result);
  result.bytes = t.bytes;
  if (result.error_text.empty()) {
    // On the disk before it has its name: an existing target means a finished download.
    if (fsync(t.fd) != 0) result.error_text = "Cannot write the file: " + ErrnoText(errno);
  }
  if (close(t.fd) != 0 && result.error_text.empty())
    result.error_text = "Cannot write the file: " + ErrnoText(errno);
  if (result.error_text.empty()) {
    if (int rename_err = RenameNoReplace(part, target); rename_err != 0) {
      result.error_text = rename_err == EEXIST
                              ? "The file already exists: " + target
                              : "Cannot rename " + part + ": " + ErrnoText(rename_err);
    }
  }
  result.ok = result.error_text.empty();
  if (!result.ok) unlink(part.c_str());
  return result;
}

}  // namespace net

// A file downloaded whole (a podcast episode): the body of an HTTP(S) GET streamed to disk in
// chunks, with the rules of every request of this layer (curl_setup.h: the agent, no cache,
// redirects, proxies, certificates). Blocking: call it on a worker, never on the UI thread. Every
// call makes its own connection; any number may run at once on different threads. No libcurl
// type leaves this layer.
//
// What lands on disk: the body is written to a temporary file beside the target ("name.mp3.part",
// or "name.mp3.2.part" when that name is taken), flushed to the disk (fsync) and renamed onto the
// target only when the transfer is complete, so the target either does not exist or holds the
// whole body, also after a crash or a power loss (a program that takes an existing file for a
// finished download must never find half a file there). The rename never replaces a file: when
// the target appears meanwhile the download fails. Every failure deletes the temporary file.
//
// It fails on: a target that exists already, a folder where the temporary file cannot be
// created, no connection (the connect time-out is 5 s), a final status that is not 2xx (the
// error page is not saved), a body shorter than its Content-Length or a chunked body cut off, a
// stall (fewer than 1 byte a second for the stall limit, 60 s: there is no total time-out, a
// large episode on a slow line may take long), a write error (a full disk), a cancel.
#pragma once

#include <cstdint>
#include <string>

#include "http_fetch.h"

namespace net {

struct DownloadLimits {
  int connect_ms = 5000;   // a dead host or a server that never accepts
  int stall_seconds = 60;  // the transfer fails after this long below 1 byte a second (libcurl
                           // averages the speed over its last 5 s: a sudden stop is noticed
                           // up to 5 s later)
};

// The limits every download uses (tests shorten them). Thread-safe.
DownloadLimits DefaultDownloadLimits();
void SetDefaultDownloadLimits(const DownloadLimits& limits);

struct DownloadResult {
  bool ok = false;          // the target now holds the whole body
  unsigned status = 0;      // the final response's HTTP status; 0 when no response came
  std::string error_text;   // why it failed, in libcurl's words, the file system's or ours;
                            // empty when ok
  std::uint64_t bytes = 0;  // body bytes written
};

// Redirects a download follows unless its caller names its own limit.
inline constexpr int kDownloadRedirects = 10;

// Downloads `url` (http:// or https://) to the file `target`, whose folder must exist. A cancel
// (from any thread) is seen within about 100 ms; the result then says "Cancelled". The call
// attaches a hook to `cancel` while it runs (so the token is not const). At most
// `max_redirects` redirects are followed (0: none); one more fails the download.
DownloadResult DownloadToFile(const std::string& url, const std::string& target,
                              CancelToken* cancel = nullptr,
                              int max_redirects = kDownloadRedirects);

}  // namespace net

// Small HTTP(S) documents fetched whole: station directories' answers, playlists behind station
// addresses, feeds, chapter files, search results. Blocking: call them on a worker, never on the
// UI thread. Every call makes its own connection; nothing is shared between calls, so any number
// may run at once on different threads. No libcurl type leaves this layer.
//
// Rules for every request (the same as for media streams, see curl_setup.h): the agent
// "Sonderlane/1.0", never served from or written to a cache, redirects followed (http and https
// only), proxies from the environment (http_proxy, https_proxy, no_proxy), certificates checked,
// a connect time-out and a total time-out.
#pragma once

#include <cstddef>
#include <string>

#include "cancel_token.h"

namespace net {

// Set from any thread to end a fetch early: a cancelled fetch returns within about 100 ms with
// an empty body (its report says "Cancelled"). The same token cancels a stream's connection.
using CancelToken = cancel::Token;

// What happened to a fetch, for the podcast report and the log.
struct FetchReport {
  unsigned status = 0;       // the response's HTTP status; 0 when no response came
  unsigned error_code = 0;   // libcurl's code of the failure; 0 when nothing failed
  std::string error_text;    // why, in libcurl's words; or the unsupported-scheme text; empty
  std::size_t bytes_received = 0;
  int item_count = 0;        // filled by the feed parser: item elements found
  int episode_count = 0;     // filled by the feed parser: episodes extracted
  std::string preview;       // the body's first 400 bytes, decoded as UTF-8
};

struct FetchTimeouts {
  int connect_ms = 5000;   // a dead host or a server that never accepts
  int total_ms = 20000;    // the whole request, body included
};

// The time-outs every fetch uses (tests shorten them). Thread-safe.
FetchTimeouts DefaultFetchTimeouts();
void SetDefaultFetchTimeouts(const FetchTimeouts& timeouts);

// The body whatever the status, UTF-8 (cut at the first NUL byte, invalid sequences replaced by
// U+FFFD); empty when the request failed. `extra_headers` are whole lines, each ending in
// "\r\n" (e.g. "Accept: application/json\r\n"), sent after "Accept: */*" (which an Accept line
// of the caller's replaces).
std::string HttpGetText(const std::string& url, const std::string& extra_headers = {},
                        const CancelToken* cancel = nullptr);

// HttpGetText with a report of what happened (for the log): the status, libcurl's code and
// words when the request or its body failed, the bytes received and a preview.
std::string HttpGetTextReported(const std::string& url, const std::string& extra_headers,
                                FetchReport* report, const CancelToken* cancel = nullptr);

// The body, and the report when one is given. Only "https://" and "http://" (written in lower
// case) are fetched; other addresses fail with "Unsupported URL scheme (expected http:// or
// https://)" and touch no network.
std::string HttpGetReported(const std::string& url, FetchReport* report = nullptr,
                            const CancelToken* cancel = nullptr);

// HttpGetReported with basic authentication when the user name or the password is not empty.
std::string HttpGetAuthenticated(const std::string& url, const std::string& user,
                                 const std::string& password, FetchReport* report = nullptr,
                                 const CancelToken* cancel = nullptr);

// A query value: letters, digits and "-._~" kept, space as "+", every other byte of the UTF-8
// text as "%XX" (upper-case hex).
std::string UrlEncode(const std::string& text);

// The text for a libcurl error code ("Couldn't connect to server"); empty for 0 or an unknown
// code.
std::string DescribeNetworkError(unsigned code);

}  // namespace net

// The rules every libcurl request of this layer follows, in one place: the document fetches
// (http_fetch.cpp), the media streams (http_stream.cpp) and the file downloads
// (http_download.cpp) all set up their easy handles here.
// Internal to sl_net: no header outside src/platform/net includes this one.
//
//   agent        "Sonderlane/1.0" unless the caller names its own
//   schemes      http and https only, for the first request and for every redirect
//   redirects    followed, at most kMaxRedirects
//   TLS          certificates and host names checked, TLS 1.2 or later
//   proxies      libcurl's own reading of the environment (http_proxy, https_proxy, all_proxy,
//                no_proxy; HTTP_PROXY in capitals is ignored, as everywhere in libcurl)
//   cache        "Cache-Control: no-cache" and "Pragma: no-cache" on every request
//   signals      none (CURLOPT_NOSIGNAL): requests run on any thread
//   time-outs    a connect time-out always; a total time-out when the caller gives one
#pragma once

#include <curl/curl.h>

#include <string>

namespace net::curlsetup {

inline constexpr const char* kAgent = "Sonderlane/1.0";
inline constexpr long kMaxRedirects = 10;

// curl_global_init, once per process, before the first handle.
void GlobalInit();

// A request's header lines, freed with it. Built before the transfer, unchanged during it.
class HeaderList {
 public:
  HeaderList();  // starts with the no-cache lines every request sends
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  // One header line without its line ending ("Accept: */*"); empty lines are ignored.
  void Add(const std::string& line);
  // Lines separated by "\r\n" or "\n", as callers write extra headers.
  void AddLines(const std::string& lines);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

struct RequestRules {
  std::string agent;        // empty: kAgent
  long connect_timeout_ms;  // at least 1
  long total_timeout_ms;    // 0: none (a live stream has no end)
};

// Applies the rules above to `easy`, with `headers` (which must outlive the transfer) as its
// request headers. The caller sets the URL, its callbacks and anything of its own afterwards.
void ApplyRequestRules(CURL* easy, const RequestRules& rules, const HeaderList& headers);

// Why a transfer failed, in libcurl's words: its error buffer when it wrote one, else the text
// of the code.
std::string ErrorText(CURLcode code, const char* error_buffer);

}  // namespace net::curlsetup

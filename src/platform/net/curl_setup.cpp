// The shared libcurl set-up of every request (see curl_setup.h).
#include "curl_setup.h"

#include <algorithm>
#include <mutex>

namespace net::curlsetup {

void GlobalInit() {
  static std::once_flag once;
  // call_once lets concurrent first callers run the global init exactly once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HeaderList::HeaderList() {
  // These lines go in first, so they come before every header a caller adds.
  Add("Cache-Control: no-cache");
  Add("Pragma: no-cache");
}

void HeaderList::Add(const std::string& line) {
  if (line.empty()) return;
  // When the append fails, libcurl returns null and leaves the old list intact, so only this one
  // line is lost.
  if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
}

void HeaderList::AddLines(const std::string& lines) {
  std::size_t pos = 0;
  // "A: 1\r\nB: 2\n" becomes "A: 1" and "B: 2"; a trailing newline ends the loop, and empty lines
  // are dropped by Add.
  while (pos < lines.size()) {
    std::size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A stray carriage return inside a line would start a header of its own.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    Add(line);
    pos = end + 1;
  }
}

void ApplyRequestRules(CURL* easy, const RequestRules& rules, const HeaderList& headers) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, rules.agent.empty() ? kAgent : rules.agent.c_str());
  // The same scheme limit applies to redirect targets, so a redirect cannot switch to another
  // protocol.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // This is only the default; a caller may override it afterwards, as the downloads do.
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The connect time-out is kept at 1 ms or more, since 0 would mean libcurl's own default.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, rules.connect_timeout_ms));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(0L, rules.total_timeout_ms));
  // libcurl keeps this pointer without copying the list, so `headers` must outlive the transfer.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
}

std::string ErrorText(CURLcode code, const char* error_buffer) {
  // A non-empty error buffer is preferred; trailing newlines, carriage returns and spaces are then
  // removed.
  std::string text = error_buffer && error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace net::curlsetup

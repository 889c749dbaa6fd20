// Small documents fetched whole on libcurl (see http_fetch.h): one easy handle per call, driven
// by a multi handle on the calling thread so that a cancel is seen between short polls.
#include "http_fetch.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <mutex>
#include <string_view>

#include "curl_setup.h"
#include "utf8.h"

namespace net {
namespace {

constexpr int kCancelPollMs = 40;  // the longest a cancel waits to be seen while nothing arrives
constexpr std::size_t kMaxBody = 32u << 20;  // a document past this is cut here (and reported)
constexpr std::size_t kPreviewBytes = 400;
constexpr const char* kUnsupportedScheme = "Unsupported URL scheme (expected http:// or https://)";
constexpr const char* kCancelled = "Cancelled";

// ---- The process-wide time-outs, guarded by g_timeouts_mutex ----
std::mutex g_timeouts_mutex;
FetchTimeouts g_timeouts;

// What one transfer gave.
struct Outcome {
  std::string body;  // raw bytes, up to kMaxBody
  long status = 0;   // 0: no response
  CURLcode code = CURLE_OK;
  std::string error_text;  // empty when nothing failed
  bool cut = false;        // the body went past kMaxBody
};

struct Sink {
  std::string* body;
  bool* cut;
  const CancelToken* cancel;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  const size_t room = kMaxBody - std::min(kMaxBody, sink->body->size());
  sink->body->append(data, std::min(n, room));
  if (n > room) {
    *sink->cut = true;
    return 0;  // ends the transfer: what came so far is kept
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* sink = static_cast<const Sink*>(user);
  return sink->cancel && sink->cancel->Cancelled() ? 1 : 0;
}

struct Credentials {
  const std::string* user = nullptr;
  const std::string* password = nullptr;
};

// Runs the one transfer of `multi` to its end, or until `cancel` is set (true then); its result
// goes to `code`.
bool Drive(CURLM* multi, const CancelToken* cancel, CURLcode& code) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      return false;
    }
    int queued = 0;
    bool finished = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) return false;
    if (cancel && cancel->Cancelled()) return true;
    curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
  }
}

// One GET of `url` with the shared rules, `headers` and (when given) basic authentication.
Outcome Perform(const std::string& url, const curlsetup::HeaderList& headers,
                const Credentials& credentials, const CancelToken* cancel) {
  Outcome out;
  if (cancel && cancel->Cancelled()) {
    out.code = CURLE_ABORTED_BY_CALLBACK;
    out.error_text = kCancelled;
    return out;
  }
  curlsetup::GlobalInit();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    out.code = CURLE_OUT_OF_MEMORY;
    out.error_text = curl_easy_strerror(out.code);
    return out;
  }
  const FetchTimeouts timeouts = DefaultFetchTimeouts();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Sink sink{&out.body, &out.cut, cancel};
  curlsetup::ApplyRequestRules(easy, {{}, timeouts.connect_ms, timeouts.total_ms}, headers);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  if (credentials.user) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, credentials.user->c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials.password->c_str());
  }

  bool cancelled = false;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK)
    out.code = CURLE_FAILED_INIT;
  else
    cancelled = Drive(multi, cancel, out.code);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
  if (cancelled || (cancel && cancel->Cancelled() && out.code == CURLE_ABORTED_BY_CALLBACK)) {
    out.code = CURLE_ABORTED_BY_CALLBACK;
    out.error_text = kCancelled;
    out.body.clear();
  } else if (out.cut) {
    out.code = CURLE_FILESIZE_EXCEEDED;
    out.error_text = "The document is larger than " + std::to_string(kMaxBody >> 20) + " MB";
  } else if (out.code != CURLE_OK) {
    out.error_text = curlsetup::ErrorText(out.code, error_buffer);
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  return out;
}

// The bytes as UTF-8 text: cut at the first NUL, ill-formed parts replaced by U+FFFD.
std::string DecodeBody(std::string_view bytes) {
  return text::ToValidUtf8(bytes.substr(0, bytes.find('\0')));
}

// Whether one of the header lines is `name` (lower case), so that it replaces our default.
bool NamesHeader(const std::string& lines, std::string_view name) {
  for (std::size_t pos = 0; pos < lines.size();) {
    std::size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    std::string_view line(lines.data() + pos, end - pos);
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t\r")));
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0)
      return true;
    pos = end + 1;
  }
  return false;
}

void FillReport(FetchReport* report, const Outcome& out) {
  if (!report) return;
  report->status = static_cast<unsigned>(std::max(0L, out.status));
  report->error_code = static_cast<unsigned>(out.code);
  report->error_text = out.error_text;
  report->bytes_received = out.body.size();
  report->preview = DecodeBody(std::string_view(out.body).substr(0, kPreviewBytes));
}

std::string Fetch(const std::string& url, FetchReport* report, const Credentials& credentials,
                  const CancelToken* cancel) {
  if (report) *report = FetchReport{};
  // Only these two, written in lower case; anything else touches no network.
  std::size_t host_start;
  if (url.rfind("https://", 0) == 0)
    host_start = 8;
  else if (url.rfind("http://", 0) == 0)
    host_start = 7;
  else {
    if (report) report->error_text = kUnsupportedScheme;
    return {};
  }
  // The host runs to the first "/" after the scheme (a port written there is kept); with none,
  // the path is "/".
  std::string target = url;
  if (url.find('/', host_start) == std::string::npos) target += '/';
  curlsetup::HeaderList headers;
  Outcome out = Perform(target, headers, credentials, cancel);
  FillReport(report, out);
  return DecodeBody(out.body);
}

}  // namespace

FetchTimeouts DefaultFetchTimeouts() {
  std::lock_guard lk(g_timeouts_mutex);
  return g_timeouts;
}

void SetDefaultFetchTimeouts(const FetchTimeouts& timeouts) {
  std::lock_guard lk(g_timeouts_mutex);
  g_timeouts.connect_ms = std::max(1, timeouts.connect_ms);
  g_timeouts.total_ms = std::max(1, timeouts.total_ms);
}

std::string HttpGetText(const std::string& url, const std::string& extra_headers,
                        const CancelToken* cancel) {
  return HttpGetTextReported(url, extra_headers, nullptr, cancel);
}

std::string HttpGetTextReported(const std::string& url, const std::string& extra_headers,
                                FetchReport* report, const CancelToken* cancel) {
  if (report) *report = FetchReport{};
  curlsetup::HeaderList headers;
  if (!NamesHeader(extra_headers, "accept")) headers.Add("Accept: */*");
  headers.AddLines(extra_headers);
  Outcome out = Perform(url, headers, {}, cancel);
  FillReport(report, out);
  if (out.status == 0) return {};  // no response: nothing was read
  return DecodeBody(out.body);
}

std::string HttpGetReported(const std::string& url, FetchReport* report,
                            const CancelToken* cancel) {
  return Fetch(url, report, {}, cancel);
}

std::string HttpGetAuthenticated(const std::string& url, const std::string& user,
                                 const std::string& password, FetchReport* report,
                                 const CancelToken* cancel) {
  if (user.empty() && password.empty()) return Fetch(url, report, {}, cancel);
  return Fetch(url, report, {&user, &password}, cancel);
}

std::string UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string DescribeNetworkError(unsigned code) {
  if (code == 0 || code >= CURL_LAST) return {};
  std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (text.rfind("Unknown error", 0) == 0) return {};
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

}  // namespace net

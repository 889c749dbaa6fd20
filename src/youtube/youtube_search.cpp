// YouTube searches and playlists: the Data API's JSON answer and yt-dlp's JSON lines, both read
// with a JSON parser; yt-dlp started from an argument vector with a time-out and a cancel token.
#include "youtube_search.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "log.h"
#include "process.h"

namespace youtube {

namespace {

using Json = nlohmann::json;

// The video site and its short links (the window's addresses, the playlist page yt-dlp reads).
constexpr const char* kSiteDomain = "youtube.com";
constexpr const char* kShortDomain = "youtu.be";
constexpr const char* kPlaylistPage = "https://www.youtube.com/playlist?list=";
// The most yt-dlp output kept: a long playlist prints a couple of kilobytes per video.
constexpr std::size_t kMaxOutput = 32u << 20;

// The identifier after `from` in `text`, up to the first of `stops` or the end.
std::string IdAfter(const std::string& text, std::size_t from, const char* stops) {
  // When no stop character follows, find_first_of returns npos and the substring runs to the end:
  // "abc&x" from 0 gives "abc", "abc" gives "abc".
  const std::size_t end = text.find_first_of(stops, from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The first non-empty string among `keys` of `object`; a number only for "duration".
std::string FirstString(const Json& object, std::initializer_list<const char*> keys) {
  // The order of `keys` is their precedence; a key that is present but holds an empty string falls
  // through to the next.
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_string()) {
      std::string value = it->get<std::string>();
      if (!value.empty()) return value;
    } else if (it->is_number() && std::string(key) == "duration") {
      std::string value = FormatDuration(it->get<double>());
      if (!value.empty()) return value;
    }
  }
  return {};
}

// Line breaks and tabs inside a title or a name become spaces: a list line is one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

// The API gives titles with HTML character references (&amp;, &quot;, &#39;): plain text here.
std::string DecodeEntities(const std::string& text) {
  // Only these six references are decoded; any other, such as a hexadecimal one, is copied
  // unchanged.
  static const std::pair<const char*, const char*> kNamed[] = {
      {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};
  std::string out;
  out.reserve(text.size());
  // A single left-to-right pass: "&amp;lt;" becomes "&lt;", not "<", because replaced text is not
  // scanned again.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [from, to] : kNamed) {
        const std::size_t n = std::char_traits<char>::length(from);
        if (text.compare(i, n, from) == 0) {
          out += to;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string Describe(const net::FetchReport& report) {
  // With an HTTP status the answer's preview is cut to 200 characters for the log line.
  if (report.status != 0) return "HTTP " + std::to_string(report.status) + ": " + report.preview.substr(0, 200);
  return report.error_text.empty() ? "no answer" : report.error_text;
}

// A search or playlist run through yt-dlp, its lines read into `page`.
SearchPage RunForPage(const SearchServices& services, const std::vector<std::string>& args,
                      const net::CancelToken* cancel) {
  SearchPage page;
  // RunYtDlp leaves the text empty after a time-out or a cancel, so both return before any
  // parsing.
  YtDlpOutput out = RunYtDlp(services.ytdlp_path, args, services.ytdlp_timeout_ms, cancel);
  page.cancelled = out.cancelled;
  page.timed_out = out.timed_out;
  if (out.timed_out) {
    LogWrite("YOUTUBE", "yt-dlp did not finish within " + std::to_string(services.ytdlp_timeout_ms / 1000) +
                            " s and was ended: " + args.back());
    return page;
  }
  if (out.cancelled) return page;
  page.results = ParseYtDlpOutput(out.text);
  if (page.results.empty()) {
    LogWrite("YOUTUBE", "yt-dlp gave no videos for " + args.back() + " (" + std::to_string(out.text.size()) +
                            " bytes of output)");
  }
  return page;
}

SearchPage YtDlpSearch(const SearchServices& services, const std::string& query, const net::CancelToken* cancel) {
  return RunForPage(services,
                    {"--flat-playlist", "--dump-json", "ytsearch" + std::to_string(kPageSize) + ":" + StripShellChars(query)},
                    cancel);
}

// The API's page; false when the request or its answer failed (not when it found nothing).
bool ApiSearch(const SearchServices& services, const std::string& query, const std::string& page_token,
               const net::CancelToken* cancel, SearchPage* page) {
  net::FetchReport report;
  const std::string body = net::HttpGetTextReported(ApiSearchUrl(services.api_host, services.api_key, query, page_token),
                                                    "Accept: application/json\r\n", &report, cancel);
  // Cancellation is checked before the answer, so a cancelled request is marked as such and not
  // logged as a service failure.
  if (cancel && cancel->Cancelled()) {
    page->cancelled = true;
    return false;
  }
  if (body.empty() || report.status != 200 || !ParseApiAnswer(body, &page->results, &page->next_token)) {
    LogWrite("YOUTUBE", "The video search service failed: " + Describe(report));
    // On failure no partial results or token stay in the page.
    page->results.clear();
    page->next_token.clear();
    return false;
  }
  // After a good answer the return value is the page's found(); when it is false, YouTubeSearch
  // goes on to its yt-dlp fallback.
  return page->found();
}

}  // namespace

bool LooksLikeYouTubeAddress(const std::string& text) {
  // The length limits match the domains: "youtube.com" has 11 characters and "youtu.be" has 8.
  return (text.size() > 10 && text.find(kSiteDomain) != std::string::npos) ||
         (text.size() >= 8 && text.find(kShortDomain) != std::string::npos);
}

bool ParseYouTubeUrl(const std::string& text, ParsedUrl* out) {
  *out = ParsedUrl{};
  std::size_t at;
  // The order of the checks decides the kind: "watch?v=abc&list=PL1" has both parameters and is
  // read as the playlist "PL1".
  if ((at = text.find("list=")) != std::string::npos) {
    out->is_playlist = true;
    out->id = IdAfter(text, at + 5, "&# ");
  } else if ((at = text.find("/channel/")) != std::string::npos) {
    out->is_channel = true;
    // 9 is the length of "/channel/".
    out->id = IdAfter(text, at + 9, "/?# ");
  } else if ((at = text.find("/@")) != std::string::npos) {
    out->is_channel = true;
    out->id = IdAfter(text, at + 2, "/?# ");
  } else if ((at = text.find("v=")) != std::string::npos) {
    out->id = IdAfter(text, at + 2, "&# ");
  } else if ((at = text.find(std::string(kShortDomain) + "/")) != std::string::npos) {
    // A short link "youtu.be/abc?t=5" gives "abc", the query part cut at '?'.
    out->id = IdAfter(text, at + std::char_traits<char>::length(kShortDomain) + 1, "?# ");
  }
  // `out` was reset at the start, so a failed parse leaves both flags false and the id empty.
  return !out->id.empty();
}

std::string StripShellChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Drops the characters that quoting, variables, redirection or pipes use in a command shell;
    // every other byte passes unchanged.
    if (c != '"' && c != '%' && c != '&' && c != '<' && c != '>' && c != '^' && c != '|') out += c;
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only the unreserved characters of URL syntax stay as they are; every other byte becomes %XX,
    // so a space gives %20 and a two-byte UTF-8 "é" gives %C3%A9.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FormatDuration(double seconds) {
  // NaN, negative and over 1e9 seconds give an empty string, which FirstString passes over.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return {};
  // Rounds to whole seconds first: 59.6 gives "1:00", and 3725 gives "1:02:05" with the hour
  // shown.
  const long long total = std::llround(seconds);
  const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
  }
  return text;
}

bool ParseYtDlpLine(const std::string& line, YouTubeResult* out) {
  // A line not starting with '{' is skipped without parsing; parse errors give a discarded value,
  // which is not an object and is refused.
  if (line.empty() || line[0] != '{') return false;
  Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return false;
  YouTubeResult r;
  r.id = FirstString(object, {"id", "video_id", "display_id"});
  r.title = OneLine(FirstString(object, {"title", "fulltitle"}));
  r.channel = OneLine(FirstString(object, {"channel", "uploader", "uploader_id", "channel_id"}));
  r.duration = FirstString(object, {"duration_string", "duration"});
  // A result needs both an id and a title; one without either is dropped.
  if (r.id.empty() || r.title.empty()) return false;
  *out = std::move(r);
  return true;
}

std::vector<YouTubeResult> ParseYtDlpOutput(const std::string& output) {
  std::vector<YouTubeResult> results;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // Removes the carriage return of a CRLF line end so the JSON check sees the line itself.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    YouTubeResult r;
    if (ParseYtDlpLine(line, &r)) results.push_back(std::move(r));
    // Past the last newline `start` exceeds the size and the loop ends; a final line without a
    // newline is still read.
    start = end + 1;
  }
  return results;
}

bool ParseApiAnswer(const std::string& body, std::vector<YouTubeResult>* results, std::string* next_token) {
  results->clear();
  next_token->clear();
  Json answer = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return false;
  // The token is read before the items, so an answer with a token and no items still succeeds with
  // its token.
  if (auto it = answer.find("nextPageToken"); it != answer.end() && it->is_string()) *next_token = it->get<std::string>();
  auto items = answer.find("items");
  // An answer without an items array is a success with no results.
  if (items == answer.end() || !items->is_array()) return true;
  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    YouTubeResult r;
    // Items whose id is no object, or has no videoId, get an empty id and are skipped below.
    if (auto id = item.find("id"); id != item.end() && id->is_object()) r.id = FirstString(*id, {"videoId"});
    if (auto snippet = item.find("snippet"); snippet != item.end() && snippet->is_object()) {
      r.title = OneLine(DecodeEntities(FirstString(*snippet, {"title"})));
      r.channel = OneLine(DecodeEntities(FirstString(*snippet, {"channelTitle"})));
    }
    if (!r.id.empty() && !r.title.empty()) results->push_back(std::move(r));
  }
  return true;
}

bool IsYtDlpAvailable(const std::string& path) {
  struct stat st;
  // Only a regular file counts; stat follows a symbolic link to its target.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

YtDlpOutput RunYtDlp(const std::string& path, const std::vector<std::string>& args, int timeout_ms,
                     const net::CancelToken* cancel, const process::LineCallback& on_line) {
  YtDlpOutput out;
  if (!IsYtDlpAvailable(path)) return out;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  // yt-dlp is started from the argument vector, its path first, so no command line is parsed by a
  // shell.
  process::RunResult run = process::Run(argv, timeout_ms, kMaxOutput, cancel, on_line);
  out.ran = run.started;
  out.timed_out = run.timed_out;
  out.cancelled = run.cancelled;
  if (!run.started) LogWrite("YOUTUBE", "yt-dlp " + path + " could not start (errno " + std::to_string(run.error) + ")");
  // The output is kept only for a run that ended by itself.
  if (!run.timed_out && !run.cancelled) out.text = std::move(run.output);
  return out;
}

std::string ApiSearchUrl(const std::string& api_host, const std::string& api_key, const std::string& query,
                         const std::string& page_token) {
  // Trailing slashes are removed so the path joins the host with exactly one slash.
  std::string host = api_host.empty() ? kDefaultApiHost : api_host;
  while (!host.empty() && host.back() == '/') host.pop_back();
  std::string url = host + "/youtube/v3/search?part=snippet&type=video&maxResults=" + std::to_string(kPageSize) +
                    "&q=" + PercentEncode(query) + "&key=" + PercentEncode(api_key);
  if (!page_token.empty()) url += "&pageToken=" + PercentEncode(page_token);
  return url;
}

SearchPage YouTubeSearch(const SearchServices& services, const std::string& query, const std::string& page_token,
                         const net::CancelToken* cancel) {
  SearchPage page;
  // The API is tried only when a key is set.
  if (!services.api_key.empty() && ApiSearch(services, query, page_token, cancel, &page)) return page;
  // A search cancelled during the API request does not fall back to yt-dlp.
  if (page.cancelled) return page;
  // A failed API search falls back to yt-dlp for a first page only: yt-dlp has no page tokens.
  page = SearchPage{};
  // yt-dlp runs only for a first page (no page token) and only when its file exists; otherwise the
  // page stays empty.
  if (page_token.empty() && IsYtDlpAvailable(services.ytdlp_path)) return YtDlpSearch(services, query, cancel);
  return page;
}

SearchPage LoadYouTubePlaylist(const SearchServices& services, const std::string& playlist_id,
                               const net::CancelToken* cancel) {
  // Without the yt-dlp file the page is empty and neither cancelled nor timed out.
  if (!IsYtDlpAvailable(services.ytdlp_path)) return {};
  return RunForPage(services, {"--flat-playlist", "--dump-json", kPlaylistPage + StripShellChars(playlist_id)}, cancel);
}

std::string ResultLine(const YouTubeResult& result) {
  std::string line = result.title;
  if (!result.channel.empty()) line += " - " + result.channel;
  // A result gives, for example, "Title - Channel [3:45]"; an empty channel or duration leaves its
  // part out.
  if (!result.duration.empty()) line += " [" + result.duration + "]";
  return line;
}

}  // namespace youtube

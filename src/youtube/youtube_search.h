// Finding videos: the YouTube window's searches (the Data API v3 when a key is set, else
// yt-dlp), a playlist's videos through yt-dlp, the addresses the window recognises, and running
// yt-dlp itself. No wx, no settings: the caller copies what a request needs (SearchServices) on
// the UI thread, and every request blocks, so it runs on a worker with a cancel token.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "http_fetch.h"
#include "process.h"

namespace youtube {

// One video of the result list. Kept only with an identifier and a title; the channel and the
// duration (a display text such as "3:32") may be empty.
struct YouTubeResult {
  std::string id;
  std::string title;
  std::string channel;
  std::string duration;

  friend bool operator==(const YouTubeResult&, const YouTubeResult&) = default;
};

// Videos per page, for the API and for yt-dlp's search prefix alike.
constexpr int kPageSize = 25;
// How long yt-dlp may run for one search or one playlist before it is ended.
constexpr int kYtDlpTimeoutMs = 60000;
// The Data API's scheme and host when the settings name none.
inline constexpr const char* kDefaultApiHost = "https://www.googleapis.com";

// What a request may use, copied from the settings when it starts.
struct SearchServices {
  std::string ytdlp_path;  // empty or no such file: yt-dlp is absent
  std::string api_key;     // empty: no API search
  std::string api_host = kDefaultApiHost;
  int ytdlp_timeout_ms = kYtDlpTimeoutMs;
};

// A page of results, and how the request ended.
struct SearchPage {
  std::vector<YouTubeResult> results;
  std::string next_token;  // the API's next page; empty when there is none
  bool timed_out = false;  // yt-dlp did not finish in time and was ended
  bool cancelled = false;  // the request was cancelled; nothing is to be said
  bool found() const { return !results.empty(); }
};

// What the text of the search box names.
struct ParsedUrl {
  std::string id;
  bool is_playlist = false;
  bool is_channel = false;
};

// An address of the video site or of its short links rather than search words.
bool LooksLikeYouTubeAddress(const std::string& text);
// The playlist, channel or video identifier in `text`; false when there is none. "list=" wins
// over "v=", so a video address inside a playlist names the playlist.
bool ParseYouTubeUrl(const std::string& text, ParsedUrl* out);

// `text` without the double quote and %, &, <, >, ^ and |. yt-dlp gets its arguments as an
// argument vector, never through a shell; the names placed in them are cleaned all the same, so
// what yt-dlp is asked stays what the user typed, less those characters.
std::string StripShellChars(const std::string& text);
// Letters, digits and "-._~" kept; every other byte of the UTF-8 text as %XX (a space: %20).
std::string PercentEncode(const std::string& text);
// A duration in seconds as m:ss, or h:mm:ss from an hour on; empty for a negative or unknown one.
std::string FormatDuration(double seconds);

// One line of yt-dlp's --dump-json output as a result; false for a line that is no JSON object
// or has no identifier or title.
bool ParseYtDlpLine(const std::string& line, YouTubeResult* out);
// Every result of yt-dlp's output, in order; other lines are skipped.
std::vector<YouTubeResult> ParseYtDlpOutput(const std::string& output);
// One page of the Data API's search answer; false when it is no JSON object. Entries without
// an identifier or title are skipped.
bool ParseApiAnswer(const std::string& body, std::vector<YouTubeResult>* results, std::string* next_token);

// yt-dlp's standard output.
struct YtDlpOutput {
  std::string text;
  bool ran = false;        // the program started
  bool timed_out = false;  // still running after the time-out: ended
  bool cancelled = false;  // ended because the token was set
};

// True when `path` names an existing file.
bool IsYtDlpAvailable(const std::string& path);
// Runs the yt-dlp at `path` with `args` (an argument vector, no shell) for at most `timeout_ms`;
// a set `cancel` ends it within about 100 ms; `on_line` sees each line of its output as it comes,
// on the calling thread. Nothing runs when `path` is no existing file. Blocks: workers only.
YtDlpOutput RunYtDlp(const std::string& path, const std::vector<std::string>& args, int timeout_ms,
                     const net::CancelToken* cancel = nullptr, const process::LineCallback& on_line = {});

// The search address of the Data API for `query` (its first page when `page_token` is empty).
std::string ApiSearchUrl(const std::string& api_host, const std::string& api_key, const std::string& query,
                         const std::string& page_token);

// Searches for `query`: through the API when a key is set, falling back to yt-dlp for a first
// page when the API fails; yt-dlp alone otherwise (only a first page: it gives no next token).
// Blocks: workers only.
SearchPage YouTubeSearch(const SearchServices& services, const std::string& query, const std::string& page_token,
                         const net::CancelToken* cancel = nullptr);
// The videos of a playlist through yt-dlp (no next token). Blocks: workers only.
SearchPage LoadYouTubePlaylist(const SearchServices& services, const std::string& playlist_id,
                               const net::CancelToken* cancel = nullptr);

// A list line: the title, then " - " and the channel, then " [duration]", each when present.
std::string ResultLine(const YouTubeResult& result);

}  // namespace youtube

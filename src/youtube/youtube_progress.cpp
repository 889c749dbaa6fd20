// The record of YouTube downloads under way, and yt-dlp's progress lines read into it.
#include "youtube_progress.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "speech.h"
#include "tr.h"

namespace youtube {

namespace {

// The marker that starts every progress line asked for by ProgressArguments; ParseProgressLine
// returns -1 for any line without it, so yt-dlp's other output never changes a percentage.
constexpr std::string_view kPrefix = "[sonderlane-progress]";

// One row of the record, keyed by the id of the DownloadProgress that owns it, so its destructor
// and OnLine find their own row even when two downloads share a kind and title.
struct Entry {
  unsigned long id = 0;
  DownloadState state;
};

std::mutex g_mutex;
std::vector<Entry> g_entries;  // oldest first; guarded by g_mutex
// Each constructor takes the next value under the lock, so the rows alive at one time have
// distinct ids.
unsigned long g_next_id = 1;   // guarded by g_mutex

// A whole token as a finite number; false for "NA", "N/A", "None" and anything else.
bool ParseNumber(std::string_view token, double* value) {
  // An empty token or one over 40 characters is refused before it is copied into a string for
  // strtod.
  if (token.empty() || token.size() > 40) return false;
  const std::string text(token);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod must use up the whole token, so "12x" fails; "inf" and "nan" parse but are refused as
  // not finite.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Splits on runs of spaces and tabs, so doubled separators give no empty tokens.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Rounds down, so 99.9 gives 99 and 100 comes only once the bytes reach the total.
int Clamp(double percent) {
  if (percent <= 0) return 0;
  if (percent >= 100) return 100;
  return static_cast<int>(std::floor(percent));
}

}  // namespace

// With this template a line reads as the prefix and three fields, for example "1048576 4194304
// NA", which ParseProgressLine turns into 25.
std::vector<std::string> ProgressArguments() {
  return {"--progress", "--newline", "--progress-template",
          "download:" + std::string(kPrefix) +
              " %(progress.downloaded_bytes)s %(progress.total_bytes)s %(progress.total_bytes_estimate)s"};
}

int ParseProgressLine(std::string_view line) {
  if (line.substr(0, kPrefix.size()) != kPrefix) return -1;
  const std::vector<std::string_view> tokens = Tokens(line.substr(kPrefix.size()));
  double done = 0, total = 0;
  if (tokens.empty() || !ParseNumber(tokens[0], &done)) return -1;
  // The total when yt-dlp knows it, else its estimate.
  for (std::size_t i = 1; i < tokens.size() && i < 3; ++i) {
    if (ParseNumber(tokens[i], &total) && total > 0) return Clamp(done * 100.0 / total);
  }
  return -1;
}

// The row starts at -1 so DownloadProgressText speaks no amount until yt-dlp prints one.
DownloadProgress::DownloadProgress(DownloadKind kind, std::string title) {
  std::lock_guard<std::mutex> lock(g_mutex);
  id_ = g_next_id++;
  g_entries.push_back({id_, {kind, std::move(title), -1}});
}

DownloadProgress::~DownloadProgress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_entries, [this](const Entry& e) { return e.id == id_; });
}

void DownloadProgress::OnLine(std::string_view line) {
  const int percent = ParseProgressLine(line);
  if (percent < 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the percentage is written; the kind and title fixed at construction stay as they are.
  for (Entry& e : g_entries) {
    if (e.id == id_) e.state.percent = percent;
  }
}

// The states are copied under the lock, so the caller builds its sentence without holding the
// mutex.
std::vector<DownloadState> DownloadsUnderWay() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<DownloadState> states;
  for (const Entry& e : g_entries) states.push_back(e.state);
  return states;
}

std::string DownloadProgressText() {
  std::string text;
  for (const DownloadState& d : DownloadsUnderWay()) {
    if (!text.empty()) text += ", ";
    if (d.kind == DownloadKind::Play) {
      text += d.percent < 0 ? Tr("Downloading audio") : TrFormat("Downloading audio: {0} percent", d.percent);
    } else {
      text += d.percent < 0 ? TrFormat("Downloading {0}", d.title)
                            : TrFormat("Downloading {0}: {1} percent", d.title, d.percent);
    }
  }
  return text.empty() ? Tr("No download in progress") : text;
}

void SpeakDownloadProgress() { Speak(DownloadProgressText()); }

}  // namespace youtube

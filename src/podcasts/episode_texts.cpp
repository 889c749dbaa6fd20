// Episode lines, file names and download plans, and the iTunes search (see episode_texts.h).
#include "episode_texts.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "http_fetch.h"
#include "json_nesting.h"
#include "text_decoding.h"

namespace podcasts {
namespace {

namespace td = text_decoding;
using Json = nlohmann::ordered_json;  // objects in the answer's order

// ---- Episode lines ----

std::string DateExcerpt(std::string_view date) {
  const std::size_t comma = date.find(',');
  if (comma == std::string_view::npos) return {};
  std::string_view after = date.substr(comma + 1);
  if (td::CodePoints(after) < 12) return {};
  after.remove_prefix(td::FirstCodePoints(after, 1).size());
  return " (" + std::string(td::FirstCodePoints(after, 11)) + ")";
}

std::string DescriptionExcerpt(std::string_view description) {
  std::string s = td::RemoveTags(description);
  td::ReplaceChained(s, "&nbsp;", " ");
  td::ReplaceChained(s, "&amp;", "&");
  td::ReplaceChained(s, "&quot;", "\"");
  td::ReplaceChained(s, "&apos;", "'");
  td::ReplaceChained(s, "&lt;", "<");
  td::ReplaceChained(s, "&gt;", ">");
  // One line in the list: blanks at the start dropped, each run of line breaks one space, tabs
  // spaces.
  std::string line;
  line.reserve(s.size());
  bool in_break = false;
  for (std::size_t i = s.find_first_not_of(" \n\r\t"); i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n') {
      if (!in_break) line += ' ';
      in_break = true;
      continue;
    }
    in_break = false;
    line += c == '\t' ? ' ' : c;
  }
  if (td::CodePoints(line) > 150) line = std::string(td::FirstCodePoints(line, 147)) + "...";
  return line;
}

// ---- Download names ----

constexpr std::size_t kMaxNameBytes = 255;      // a file name on Linux
constexpr std::size_t kMaxExtensionBytes = 16;  // longer is not a file type: ".mp3" then
constexpr std::size_t kSuffixRoom = 12;         // " (123456789)"

std::string StripTrailing(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

std::string BaseName(const std::string& title, std::size_t extension_bytes) {
  std::string base = FileSafeName(title);
  const std::size_t room = kMaxNameBytes - extension_bytes - kSuffixRoom;
  if (base.size() > room) {
    // Cut at a character's start, never inside one.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base = StripTrailing(base.substr(0, cut));
  }
  return base.empty() ? "episode" : base;
}

// ---- Search answers ----

void CollectResults(const Json& value, int depth, std::vector<PodcastSearchResult>* out) {
  if (depth > 64) return;
  if (value.is_array()) {
    for (const Json& v : value) CollectResults(v, depth + 1, out);
    return;
  }
  if (!value.is_object()) return;
  auto text = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (value.contains("collectionName")) {
    PodcastSearchResult r;
    r.name = text("collectionName");
    r.feed_url = text("feedUrl");
    r.artist = text("artistName");
    if (!r.name.empty() && !r.feed_url.empty()) out->push_back(std::move(r));
  }
  for (const auto& [key, v] : value.items()) {
    (void)key;
    CollectResults(v, depth + 1, out);
  }
}

// The string value of the quoted key `key` in `text`: the colon after the key, blanks, and a
// JSON string; empty when the value is not a string.
std::string ScannedValue(std::string_view text, std::size_t key_at, std::size_t key_size) {
  const std::size_t colon = text.find(':', key_at + key_size);
  if (colon == std::string_view::npos) return {};
  const std::size_t quote = text.find_first_not_of(" \t\r\n", colon + 1);
  if (quote == std::string_view::npos || text[quote] != '"') return {};
  td::JsonText value = td::ReadJsonText(text, quote);
  return value.ok ? std::move(value.value) : std::string();
}

std::string ScannedKey(std::string_view window, std::string_view quoted_key) {
  const std::size_t at = window.find(quoted_key);
  return at == std::string_view::npos ? std::string() : ScannedValue(window, at, quoted_key.size());
}

std::vector<PodcastSearchResult> ScanItunesSearch(std::string_view body) {
  constexpr std::string_view kName = "\"collectionName\"";
  std::vector<PodcastSearchResult> results;
  for (std::size_t at = body.find(kName); at != std::string_view::npos;
       at = body.find(kName, at + 1)) {
    PodcastSearchResult r;
    r.name = ScannedValue(body, at, kName.size());
    // The scan's window (500 bytes before the name to 1000 after), kept inside the result's own
    // object: the iTunes results are flat objects, and a neighbour's feedUrl must not be taken for
    // this one's.
    std::size_t lo = at > 500 ? at - 500 : 0;
    if (std::size_t open = body.rfind('{', at); open != std::string_view::npos && open > lo)
      lo = open;
    std::size_t hi = std::min(at + 1000, body.size());
    if (std::size_t close = body.find('}', at); close != std::string_view::npos && close < hi)
      hi = close + 1;
    const std::string_view window = body.substr(lo, hi - lo);
    r.feed_url = ScannedKey(window, "\"feedUrl\"");
    r.artist = ScannedKey(window, "\"artistName\"");
    if (!r.name.empty() && !r.feed_url.empty()) results.push_back(std::move(r));
  }
  return results;
}

}  // namespace

std::string EpisodeLine(const PodcastEpisode& e) {
  std::string line = e.title + DateExcerpt(e.pub_date);
  if (std::string excerpt = DescriptionExcerpt(e.description); !excerpt.empty())
    line += " - " + excerpt;
  return line;
}

std::string FileSafeName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return StripTrailing(std::move(out));
}

std::string DownloadFolder(const std::string& downloads_path, bool organize_by_feed,
                           const std::string* feed_name) {
  if (downloads_path.empty()) return {};
  std::string folder = downloads_path;
  if (folder.back() != '/') folder += '/';
  if (organize_by_feed && feed_name) {
    if (std::string safe = FileSafeName(*feed_name); !safe.empty()) folder += safe + '/';
  }
  return folder;
}

DownloadPlan PlanDownloads(const std::vector<PodcastEpisode>& chosen, const std::string& folder,
                           const std::function<bool(const std::string& path)>& exists) {
  DownloadPlan plan;
  std::set<std::string> planned;  // file names taken in this batch, on disk or to download
  for (const PodcastEpisode& e : chosen) {
    if (e.audio_url.empty()) {
      ++plan.skipped;
      continue;
    }
    std::string extension = UrlFileExtension(e.audio_url);
    if (extension.size() > kMaxExtensionBytes) extension = ".mp3";
    const std::string base = BaseName(e.title, extension.size());
    std::string name = base + extension;
    for (int n = 2; planned.count(name) > 0; ++n)
      name = base + " (" + std::to_string(n) + ")" + extension;
    planned.insert(name);
    const std::string path = folder + name;
    if (exists && exists(path)) {
      ++plan.skipped;
      continue;
    }
    plan.requests.push_back({e.title, path, e.audio_url});
  }
  return plan;
}

std::string ItunesSearchUrl(const std::string& host, const std::string& term) {
  return host + "/search?term=" + net::UrlEncode(term) + "&media=podcast&limit=25";
}

std::vector<PodcastSearchResult> ParseItunesSearch(std::string_view body) {
  if (text::JsonNestingWithin(body)) {
    Json doc;
    try {
      doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    } catch (...) {  // parse does not throw here; memory may still run out
      doc = Json(Json::value_t::discarded);
    }
    if (!doc.is_discarded()) {
      std::vector<PodcastSearchResult> results;
      CollectResults(doc, 0, &results);
      return results;
    }
  }
  return ScanItunesSearch(body);
}

std::string SearchResultLine(const PodcastSearchResult& r) {
  return r.artist.empty() ? r.name : r.name + " - " + r.artist;
}

}  // namespace podcasts

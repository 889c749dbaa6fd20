// PLS and M3U bodies behind station addresses, and the fetchers that follow them to a stream
// (see stream_playlists.h). Keywords are matched on a lower-cased copy of the body; values are
// cut from the body as received, at the same positions, so addresses and titles keep their case.
#include "stream_playlists.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace radio {
namespace {

constexpr int kMaxPlsEntries = 20;  // File1..File20 are looked for; more are not read
constexpr int kMaxResolveFetches = 3;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view TrimLeft(std::string_view s, std::string_view chars) {
  const std::size_t b = s.find_first_not_of(chars);
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  const std::size_t e = s.find_last_not_of(chars);
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// A PLS value: the body as received after `key_end` up to the line's end, without the spaces
// and tabs around it.
std::string_view PlsValue(std::string_view body, std::size_t key_end) {
  std::string_view rest = body.substr(key_end);
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  return TrimLeft(TrimRight(rest, " \t"), " \t");
}

// The value of `key` ("file3=") in a PLS body, or empty when the key is absent.
std::string_view PlsKey(std::string_view body, const std::string& lower, const std::string& key) {
  const std::size_t at = lower.find(key);
  return at == std::string::npos ? std::string_view{} : PlsValue(body, at + key.size());
}

// Whether `s` begins with a scheme and "://". A PLS entry that does not (a file name such as
// "Alternative\song.mp3") names nothing a station can offer and counts as empty.
bool IsAddress(std::string_view s) {
  std::size_t i = 0;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                          s[i] == '-' || s[i] == '.'))
    ++i;
  return s.substr(i, 3) == "://";
}

// A PLS entry's address: the value of "file<n>=", empty when absent, empty or not an address.
std::string_view PlsEntry(std::string_view body, const std::string& lower, int n) {
  std::string_view value = PlsKey(body, lower, "file" + std::to_string(n) + "=");
  return IsAddress(value) ? value : std::string_view{};
}

bool IsPls(const std::string& lower) {
  return lower.size() > 9 && lower.find("[playlist]") != std::string::npos;
}

// Calls `line` with each line of the body (ending at line feeds), without the leading spaces
// and tabs and the trailing spaces, tabs and carriage returns; stops when it returns true.
template <class Fn>
void ForEachLine(std::string_view body, Fn line) {
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view l = TrimRight(TrimLeft(body.substr(pos, end - pos), " \t"), " \t\r");
    if (line(l)) return;
    pos = end + 1;
  }
}

// A stream line ends at its first space, tab or other control byte: an address holds none, and
// a line such as "http://host/live 128k" names the address http://host/live.
std::string_view StreamAddress(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20) ++end;
  return line.substr(0, end);
}

std::string DefaultTitle(int number) { return "Stream " + std::to_string(number); }

}  // namespace

bool IsPlaylistUrl(const std::string& url) {
  std::string s = Lower(url);
  s.resize(std::min(s.size(), s.find('?')));
  return (s.size() >= 5 && (EndsWith(s, ".m3u") || EndsWith(s, ".pls"))) ||
         (s.size() >= 6 && EndsWith(s, ".m3u8"));
}

std::string ExtractStreamUrl(const std::string& body) {
  const std::string lower = Lower(body);
  if (IsPls(lower)) {
    std::string_view value = PlsEntry(body, lower, 1);
    if (!value.empty()) return std::string(value);
  }
  std::string found;
  ForEachLine(body, [&](std::string_view line) {
    if (line.empty() || line[0] == '#' || line.substr(0, 4) != "http") return false;
    found = StreamAddress(line);
    return true;
  });
  if (!found.empty()) return found;
  if (body.rfind("http", 0) == 0) return body.substr(0, body.find_first_of("\r\n \t"));
  return {};
}

std::vector<StreamChoice> ParsePlaylistEntries(const std::string& body) {
  std::vector<StreamChoice> entries;
  const std::string lower = Lower(body);
  if (IsPls(lower)) {
    for (int n = 1; n <= kMaxPlsEntries; ++n) {
      const std::string number = std::to_string(n);
      std::string_view url = PlsEntry(body, lower, n);
      if (url.empty()) continue;  // absent, empty or a file name: a gap does not end the list
      std::string_view title = PlsKey(body, lower, "title" + number + "=");
      entries.push_back({std::string(url), title.empty() ? DefaultTitle(n) : std::string(title)});
    }
    if (!entries.empty()) return entries;
  }
  std::string pending;
  int number = 1;
  ForEachLine(body, [&](std::string_view line) {
    if (line.empty()) return false;
    if (line.size() > 7 && line.substr(0, 8) == "#EXTINF:") {
      const std::size_t comma = line.find(',');
      if (comma != std::string_view::npos && comma + 1 < line.size())
        pending = line.substr(comma + 1);
      return false;
    }
    if (line[0] == '#' || line.size() < 4) return false;
    if (line.substr(0, 4) == "http") {
      entries.push_back(
          {std::string(StreamAddress(line)), pending.empty() ? DefaultTitle(number) : pending});
      pending.clear();
      ++number;
    }
    return false;
  });
  return entries;
}

std::string ResolveStreamUrl(const std::string& url, const net::CancelToken* cancel) {
  std::string current = url;
  for (int fetch = 1; fetch <= kMaxResolveFetches; ++fetch) {
    const std::string body = net::HttpGetText(current, {}, cancel);
    if (body.empty()) return {};
    std::string stream = ExtractStreamUrl(body);
    if (stream.empty()) return {};
    if (!IsPlaylistUrl(stream)) return stream;
    current = std::move(stream);  // a playlist naming a playlist; the last one stays unresolved
  }
  return current;
}

std::vector<StreamChoice> FetchPlaylistEntries(const std::string& url,
                                               const net::CancelToken* cancel) {
  const std::string body = net::HttpGetText(url, {}, cancel);
  if (body.empty()) return {};
  std::vector<StreamChoice> entries = ParsePlaylistEntries(body);
  if (entries.size() == 1 && IsPlaylistUrl(entries[0].url)) {
    const std::string inner = net::HttpGetText(entries[0].url, {}, cancel);
    if (!inner.empty()) {
      std::vector<StreamChoice> more = ParsePlaylistEntries(inner);
      entries.insert(entries.end(), more.begin(), more.end());
    }
  }
  std::vector<StreamChoice> choices;
  for (StreamChoice& e : entries) {
    if (IsPlaylistUrl(e.url)) continue;
    const bool taken = std::any_of(choices.begin(), choices.end(),
                                   [&](const StreamChoice& c) { return c.url == e.url; });
    if (!taken) choices.push_back(std::move(e));
  }
  return choices;
}

}  // namespace radio

// The tolerant feed reader (see feed_reader.h): elements are found by searching the text, never
// by building a tree, so a feed that is not well-formed still gives what it holds. Every walk
// moves forward only: a feed is read in time proportional to its length.
#include "feed_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "text_decoding.h"
#include "tr.h"

namespace podcasts {
namespace {

using text_decoding::ReplaceChained;

// ---- Numbers as the feed writes them ----

// A whole number as C's atoi reads it: blanks, a sign, digits; nothing readable gives no value.
// The value is held within ±10^12 so later arithmetic cannot overflow.
struct Whole {
  bool ok = false;
  std::int64_t value = 0;
  std::size_t end = 0;  // just after the last digit
};

Whole ReadWhole(std::string_view s, std::size_t i) {
  constexpr std::int64_t kCap = 1'000'000'000'000;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  Whole w;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    w.ok = true;
    if (w.value < kCap) w.value = w.value * 10 + (s[i] - '0');
  }
  if (negative) w.value = -w.value;
  w.end = i;
  return w;
}

// ---- Attributes ----

std::string_view TrimBlanks(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// The value of `name`="..." at or after `from`, or of `name`='...' when the double-quoted form
// does not occur; entities and references decoded once, surrounding blanks dropped (an address
// never starts or ends with one: a feed that writes `url=" http://..."` means the address).
// Empty when missing or unterminated.
std::string AttributeAfter(std::string_view text, std::size_t from, std::string_view name) {
  for (char quote : {'"', '\''}) {
    std::string key(name);
    key += '=';
    key += quote;
    const std::size_t at = text.find(key, from);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + key.size();
    const std::size_t end = text.find(quote, start);
    if (end == std::string_view::npos) return {};
    const std::string value = text_decoding::DecodeXmlAttribute(text.substr(start, end - start));
    return std::string(TrimBlanks(value));
  }
  return {};
}

// A decimal number as strtod reads it (blanks first), without the locale's decimal comma;
// 0 when there is none or it is not finite or negative.
double ReadSeconds(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
  (void)ptr;
  if (ec != std::errc() || !std::isfinite(value) || value < 0) return 0;
  return value;
}

tags::Chapter ReadChapterObject(std::string_view obj) {
  tags::Chapter chapter;
  if (std::size_t key = obj.find("\"startTime\""); key != std::string_view::npos) {
    if (std::size_t colon = obj.find(':', key + 11); colon != std::string_view::npos)
      chapter.start = ReadSeconds(obj, colon + 1);
  }
  if (std::size_t key = obj.find("\"title\""); key != std::string_view::npos) {
    const std::size_t colon = obj.find(':', key + 7);
    const std::size_t quote = colon == std::string_view::npos ? colon : obj.find('"', colon + 1);
    if (quote != std::string_view::npos) {
      text_decoding::JsonText title = text_decoding::ReadJsonText(obj, quote);
      if (title.ok) chapter.title = std::move(title.value);
    }
  }
  return chapter;
}

PodcastEpisode ReadItem(std::string_view item) {
  PodcastEpisode e;
  e.title = GetTagText(item, "title");
  e.description = GetTagText(item, "description");
  e.pub_date = GetTagText(item, "pubDate");
  e.guid = GetTagText(item, "guid");
  e.audio_url = EnclosureUrl(item);
  e.duration = ParseDuration(GetTagText(item, "itunes:duration"));
  if (std::size_t at = item.find("<podcast:chapters"); at != std::string_view::npos)
    e.chapters_url = AttributeAfter(item, at, "url");
  return e;
}

}  // namespace

// ---- Tag text ----

std::string GetTagText(std::string_view text, std::string_view name) {
  std::string open = "<";
  open += name;
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return {};
  const std::size_t gt = text.find('>', at + open.size());
  if (gt == std::string_view::npos) return {};
  const std::size_t start = gt + 1;
  std::string close = "</";
  close += name;
  close += '>';
  const std::size_t end = text.find(close, start);
  if (end == std::string_view::npos) return {};
  std::string_view content = text.substr(start, end - start);

  constexpr std::string_view kCdataOpen = "<![CDATA[";
  if (std::size_t c = content.find(kCdataOpen); c != std::string_view::npos) {
    const std::size_t last = content.rfind("]]>");
    if (last != std::string_view::npos && last >= c + kCdataOpen.size())
      content = content.substr(c + kCdataOpen.size(), last - c - kCdataOpen.size());
  }

  std::string decoded(content);
  // Each kind over the whole text before the next; a replaced "&" may begin the next one, so
  // "&amp;amp;" is "&" and "&amp;lt;" ends as "<".
  ReplaceChained(decoded, "&amp;", "&");
  ReplaceChained(decoded, "&lt;", "<");
  ReplaceChained(decoded, "&gt;", ">");
  ReplaceChained(decoded, "&quot;", "\"");
  ReplaceChained(decoded, "&apos;", "'");
  ReplaceChained(decoded, "&nbsp;", " ");
  text_decoding::DecodeNumericReferences(decoded);
  return decoded;
}

std::string EnclosureUrl(std::string_view item) {
  const std::size_t at = item.find("<enclosure");
  if (at == std::string_view::npos) return {};
  return AttributeAfter(item, at, "url");
}

int ParseDuration(std::string_view text) {
  std::int64_t seconds = 0;
  if (text.find(':') == std::string_view::npos) {
    seconds = ReadWhole(text, 0).value;
  } else {
    // "%d:%d:%d", failing that "%d:%d": each number may have blanks and a sign before it, the
    // colons come right after the digits.
    std::int64_t parts[3] = {};
    int read = 0;
    std::size_t i = 0;
    for (; read < 3; ++read) {
      if (read > 0) {
        if (i >= text.size() || text[i] != ':') break;
        ++i;
      }
      const Whole w = ReadWhole(text, i);
      if (!w.ok) break;
      parts[read] = w.value;
      i = w.end;
    }
    if (read == 3)
      seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    else if (read == 2)
      seconds = parts[0] * 60 + parts[1];
  }
  if (seconds < 0 || seconds > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(seconds);
}

// ---- Feeds ----

ParsedFeed ParseFeed(std::string_view body) {
  ParsedFeed feed;
  if (std::size_t ch = body.find("<channel"); ch != std::string_view::npos) {
    if (std::size_t end = body.find("</channel>", ch); end != std::string_view::npos) {
      const std::string_view channel = body.substr(ch, end - ch);
      if (std::size_t first = channel.find("<item"); first != std::string_view::npos) {
        feed.title = GetTagText(channel.substr(0, first), "title");
        feed.has_title = true;
      }
    }
  }
  constexpr std::string_view kOpen = "<item", kClose = "</item>";
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = body.find(kOpen, pos);
    if (start == std::string_view::npos) break;
    ++feed.item_count;
    const std::size_t close = body.find(kClose, start + kOpen.size());
    if (close == std::string_view::npos) break;  // counted, not read
    PodcastEpisode e = ReadItem(body.substr(start, close + kClose.size() - start));
    if (!e.audio_url.empty() && !e.title.empty()) feed.episodes.push_back(std::move(e));
    pos = close;
  }
  return feed;
}

bool FetchFeed(const std::string& url, const std::string& user, const std::string& password,
               std::string* feed_title, std::vector<PodcastEpisode>* episodes,
               net::FetchReport* report, const net::CancelToken* cancel) {
  if (episodes) episodes->clear();
  if (report) report->item_count = report->episode_count = 0;
  const std::string body = net::HttpGetAuthenticated(url, user, password, report, cancel);
  if (body.empty()) return false;
  ParsedFeed feed = ParseFeed(body);
  if (feed.has_title && feed_title) *feed_title = feed.title;
  if (report) {
    report->item_count = feed.item_count;
    report->episode_count = static_cast<int>(feed.episodes.size());
  }
  const bool found = !feed.episodes.empty();
  if (episodes) *episodes = std::move(feed.episodes);
  return found;
}

// ---- Chapters ----

std::vector<tags::Chapter> ParseChapters(std::string_view body) {
  std::vector<tags::Chapter> chapters;
  const std::size_t key = body.find("\"chapters\"");
  if (key == std::string_view::npos) return chapters;
  const std::size_t open = body.find('[', key + 10);
  if (open == std::string_view::npos) return chapters;
  // Braces are counted wherever they stand, inside strings too; a stray "}" at the top of the
  // list is passed over rather than sending the count below zero.
  int depth = 0;
  std::size_t object_start = 0;
  for (std::size_t i = open + 1; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '{') {
      if (depth++ == 0) object_start = i;
    } else if (c == '}') {
      if (depth == 0) continue;
      if (--depth == 0)
        chapters.push_back(ReadChapterObject(body.substr(object_start, i + 1 - object_start)));
    } else if (c == ']' && depth == 0) {
      break;
    }
  }
  return chapters;
}

bool FetchChapters(const std::string& url, std::vector<tags::Chapter>* chapters,
                   const net::CancelToken* cancel) {
  if (chapters) chapters->clear();
  if (url.empty()) return false;
  std::vector<tags::Chapter> read = ParseChapters(net::HttpGetReported(url, nullptr, cancel));
  const bool found = !read.empty();
  if (chapters) *chapters = std::move(read);
  return found;
}

// ---- Texts ----

std::string CleanDescription(std::string_view text) {
  std::string s = text_decoding::TagsToLineFeeds(text, "<br", "\n");
  text_decoding::ReplaceAll(s, "</p>", "\n\n");
  text_decoding::ReplaceAll(s, "</div>", "\n");
  s = text_decoding::RemoveTags(s);
  ReplaceChained(s, "&nbsp;", " ");
  ReplaceChained(s, "&amp;", "&");
  ReplaceChained(s, "&quot;", "\"");
  ReplaceChained(s, "&apos;", "'");
  ReplaceChained(s, "&lt;", "<");
  ReplaceChained(s, "&gt;", ">");
  ReplaceChained(s, "&#39;", "'");

  // Line breaks: a CR LF the feed wrote counts as one line feed, so that no more than two line
  // breaks ever stand in a row, whichever way the feed ended its lines; then every line feed
  // gets its carriage return.
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  int feeds_in_row = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == '\n') {
      if (++feeds_in_row <= 2) out += "\r\n";
      continue;
    }
    feeds_in_row = 0;
    out += s[i];
  }
  return out;
}

std::string UrlFileExtension(std::string_view url) {
  // The query and the fragment are not part of the file's name.
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  // Only the path counts: a host name's dots are not an extension.
  if (std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::size_t path = url.find('/', scheme + 3);
    if (path == std::string_view::npos) return ".mp3";
    url = url.substr(path);
  }
  const std::size_t dot = url.rfind('.');
  const std::size_t slash = url.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return ".mp3";
  return std::string(url.substr(dot));
}

std::string FormatFetchReport(const std::string& url, const net::FetchReport& report) {
  constexpr const char* kEnd = "\r\n";
  std::string out = Tr("Feed URL:") + kEnd + url + kEnd + kEnd;
  out += report.status == 0 ? TrFormat("HTTP status: {0}", Tr("(not reached)"))
                            : TrFormat("HTTP status: {0}", report.status);
  out += kEnd;
  if (report.error_code != 0) {
    out += report.error_text.empty()
               ? TrFormat("Network error: {0}", report.error_code)
               : TrFormat("Network error: {0} - {1}", report.error_code, report.error_text);
    out += kEnd;
  } else if (!report.error_text.empty()) {
    out += TrFormat("Error: {0}", report.error_text) + kEnd;
  }
  out += TrFormat("Bytes received: {0}", report.bytes_received) + kEnd;
  out += TrFormat("<item> tags in XML: {0}", report.item_count) + kEnd;
  out += TrFormat("Episodes extracted (had audio URL + title): {0}", report.episode_count) + kEnd;
  if (!report.preview.empty()) {
    out += kEnd;
    out += Tr("Response preview (first 400 chars):") + kEnd;
    out += report.preview + kEnd;
  }
  return out;
}

}  // namespace podcasts

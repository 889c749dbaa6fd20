// OPML export and import of the subscriptions (see opml.h).
#include "opml.h"

#include <sys/stat.h>

#include <cctype>

#include "profile.h"
#include "text_decoding.h"
#include "utf8.h"

namespace podcasts {
namespace {

// The cap ReadOpmlFile checks twice: once on the size stat reports and again on the bytes actually
// read, so a file that grew between the two is still refused.
constexpr std::size_t kMaxOpmlBytes = 10 * 1024 * 1024;

// Replaces each of & < > " with its entity, and the apostrophe too only when `apostrophe` is set;
// every other byte, each byte of a multi-byte UTF-8 sequence included, is copied as is. Example:
// "Tom's <Show>" with true gives "Tom&apos;s &lt;Show&gt;".
std::string Escape(std::string_view s, bool apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        if (apostrophe) {
          out += "&apos;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

std::string DecodeValue(std::string_view v) {
  return std::string(Trim(text_decoding::DecodeXmlAttribute(v)));
}

struct Attributes {
  std::string text, title, xml_url, xml_url_lower;
};

// Only `name` is lowered, so `wanted` must already be lower case: "XMLURL" and "xmlUrl" both match
// "xmlurl".
bool NameIs(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != wanted[i]) return false;
  return true;
}

// Reads the attributes of the element whose name ends at `i`, up to its ">" (outside quotes) or
// the end of the text; returns the position after it.
std::size_t ReadAttributes(std::string_view s, std::size_t i, Attributes* a) {
  while (i < s.size()) {
    while (i < s.size() && (IsBlank(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '>') return i + 1;
    const std::size_t name_start = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '/') ++i;
    const std::string_view name = s.substr(name_start, i - name_start);
    while (i < s.size() && IsBlank(s[i])) ++i;
    // The name is dropped and the next pass resumes at the character that ended it, a blank or
    // '>'.
    if (i >= s.size() || s[i] != '=') continue;  // a name without a value
    ++i;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string_view raw;
    if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i];
      const std::size_t end = s.find(quote, i + 1);
      // Returning s.size() also ends ParseOpml's search, which resumes from here, so every outline
      // after the unclosed quote is lost as well.
      if (end == std::string_view::npos) return s.size();  // unterminated: the element is lost
      raw = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {  // unquoted: up to a blank or the end of the tag
      const std::size_t start = i;
      while (i < s.size() && !IsBlank(s[i]) && s[i] != '>') ++i;
      raw = s.substr(start, i - start);
    }
    // The exact "xmlUrl" always sets xml_url; any other casing fills xml_url_lower only once, so a
    // later "XMLURL" cannot replace an earlier "xmlurl".
    if (name == "text")
      a->text = DecodeValue(raw);
    else if (name == "title")
      a->title = DecodeValue(raw);
    else if (name == "xmlUrl")
      a->xml_url = DecodeValue(raw);
    else if (NameIs(name, "xmlurl") && a->xml_url_lower.empty())
      a->xml_url_lower = DecodeValue(raw);
  }
  return s.size();
}

}  // namespace

std::string WriteOpml(const std::vector<PodcastSubscription>& subs) {
  std::string out =
      "\xEF\xBB\xBF"
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "  <head>\n"
      "    <title>Sonderlane Podcast Subscriptions</title>\n"
      "  </head>\n"
      "  <body>\n";
  for (const PodcastSubscription& s : subs) {
    // Apostrophes in the address stay literal: inside double quotes only the double quote must be
    // escaped.
    out += "    <outline type=\"rss\" text=\"" + Escape(s.name, true) + "\" xmlUrl=\"" +
           Escape(s.feed_url, false) + "\"/>\n";
  }
  out += "  </body>\n</opml>\n";
  return out;
}

std::vector<OpmlFeed> ParseOpml(std::string_view bytes) {
  const std::string text = text::ToValidUtf8(bytes);
  const std::string_view s = text;
  constexpr std::string_view kOpen = "<outline";
  std::vector<OpmlFeed> feeds;
  std::size_t pos = 0;
  // The search resumes after the '>' of the last outline read, so an outline nested inside another
  // is still found.
  while ((pos = s.find(kOpen, pos)) != std::string_view::npos) {
    std::size_t after = pos + kOpen.size();
    // "<outlines" or "<outline-x" is another element.
    if (after < s.size() && !IsBlank(s[after]) && s[after] != '/' && s[after] != '>') {
      pos = after;
      continue;
    }
    Attributes a;
    pos = ReadAttributes(s, after, &a);
    OpmlFeed feed;
    // An empty xmlUrl="" falls back to the other casing, as an absent one does.
    feed.xml_url = a.xml_url.empty() ? a.xml_url_lower : a.xml_url;
    // An outline with no address is skipped, though the outlines inside it are still found.
    if (feed.xml_url.empty()) continue;
    feed.title = a.text.empty() ? a.title : a.text;
    feeds.push_back(std::move(feed));
  }
  return feeds;
}

std::vector<OpmlFeed> ReadOpmlFile(const std::string& path) {
  struct stat st;
  // Directories, devices, empty files and files over the cap are refused before anything is read.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::size_t>(st.st_size) > kMaxOpmlBytes)
    return {};
  std::string bytes;
  if (!profile::ReadFileBytes(path, &bytes) || bytes.empty() || bytes.size() > kMaxOpmlBytes)
    return {};
  return ParseOpml(bytes);
}

bool WriteOpmlFile(const std::string& path, const std::vector<PodcastSubscription>& subs) {
  return profile::WriteFileAtomically(path, WriteOpml(subs));
}

}  // namespace podcasts

// The directories' JSON and OPML answers read into results (see directory_answers.h).
#include "directory_answers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "json_nesting.h"
#include "utf8.h"

namespace radio {
namespace {

using Json = nlohmann::ordered_json;  // keys in the answer's order: "the first" means it

// ---- JSON ----

std::optional<Json> ParseJson(const std::string& answer) {
  // Deeper answers are refused before parsing: no directory nests that far.
  if (!text::JsonNestingWithin(answer)) return std::nullopt;
  try {
    Json doc = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
  } catch (...) {  // parse itself does not throw here; memory may still run out
    return std::nullopt;
  }
}

// The objects of an answer: the elements of an array that are objects, or the answer itself.
std::vector<const Json*> ObjectsOf(const Json& value) {
  std::vector<const Json*> objects;
  if (value.is_object()) {
    objects.push_back(&value);
  } else if (value.is_array()) {
    for (const Json& e : value)
      if (e.is_object()) objects.push_back(&e);
  }
  return objects;
}

// The value of the first `key` in the answer, depth first in the answer's order; null when the
// key is nowhere.
const Json* FindKey(const Json& value, std::string_view key) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == key) return &it.value();
      if (const Json* inner = FindKey(it.value(), key)) return inner;
    }
  } else if (value.is_array()) {
    for (const Json& e : value)
      if (const Json* inner = FindKey(e, key)) return inner;
  }
  return nullptr;
}

// The first array at or below `value`.
const Json* FirstArray(const Json& value) {
  if (value.is_array()) return &value;
  if (value.is_object()) {
    for (const auto& [k, v] : value.items())
      if (const Json* a = FirstArray(v)) return a;
  }
  return nullptr;
}

// A member's text: only a string counts.
std::string Text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int ClampToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// A member's integer: a number, or a string of decimal digits (spaces before them allowed,
// anything after them ignored); 0 otherwise.
int Integer(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_integer() && it->is_number_unsigned())
    return ClampToInt(static_cast<double>(it->get<std::uint64_t>()));
  if (it->is_number_integer()) return ClampToInt(static_cast<double>(it->get<std::int64_t>()));
  if (it->is_number_float()) return ClampToInt(it->get<double>());
  if (!it->is_string()) return 0;
  const std::string& s = it->get_ref<const std::string&>();
  std::size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
  double v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  return ClampToInt(negative ? -v : v);
}

// A member as written: a string's text, a number's digits; nothing for null, true, false,
// objects and arrays.
std::string Raw(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// ---- OPML ----

int DecimalPrefix(std::string_view s) {
  double v = 0;
  for (std::size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = v * 10 + (s[i] - '0');
  return ClampToInt(v);
}

// Keeps an outline with a name and an address; bytes that are not UTF-8 become U+FFFD.
void AddOutline(std::vector<StationResult>& results, const std::string& name,
                const std::string& url, const std::string& info, int bitrate) {
  if (name.empty() || url.empty()) return;
  StationResult r;
  r.name = text::ToValidUtf8(name);
  r.url = text::ToValidUtf8(url);
  r.info = text::ToValidUtf8(info);
  r.bitrate = bitrate;
  r.source = DirectorySource::TuneIn;
  results.push_back(std::move(r));
}

// The entities of XML text: the five named ones and numeric references (U+FFFD for one that
// names no character: a surrogate, zero, past U+10FFFF); anything else is kept as written.
std::string DecodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool done = false;
    for (const auto& [entity, c] : kNamed) {
      if (s.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        done = true;
        break;
      }
    }
    if (!done && s.substr(i, 2) == "&#") {
      const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
      std::size_t j = i + (hex ? 3 : 2);
      std::uint32_t cp = 0;
      std::size_t digits = 0;
      for (; j < s.size() && digits < 8; ++j, ++digits) {
        const char c = s[j];
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) break;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      const bool scalar = cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
      if (digits > 0 && j < s.size() && s[j] == ';') {
        text::AppendUtf8(out, scalar ? cp : 0xFFFD);  // a reference to no character: U+FFFD
        i = j + 1;
        done = true;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// An attribute of one element's text: the name standing on its own (after a space, a tab or a
// line break, so "text" is not found inside "subtext"), an equals sign and a double quote; the
// value runs to the next double quote. Empty when absent.
std::string TextAttribute(std::string_view element, std::string_view name) {
  const std::string pattern = std::string(name) + "=\"";
  for (std::size_t at = element.find(pattern); at != std::string_view::npos;
       at = element.find(pattern, at + 1)) {
    if (at == 0 || std::string_view(" \t\r\n").find(element[at - 1]) == std::string_view::npos)
      continue;
    const std::size_t begin = at + pattern.size();
    const std::size_t end = element.find('"', begin);
    if (end == std::string_view::npos) return {};
    return DecodeEntities(element.substr(begin, end - begin));
  }
  return {};
}

// The end of the start tag that begins at `pos`: its first ">" outside double quotes (attributes
// live only there, so an outline holding others is not read with its children's attributes).
std::size_t StartTagEnd(std::string_view text, std::size_t pos) {
  bool quoted = false;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == '>' && !quoted) return i;
  }
  return text.size();
}

// The outlines of an answer that is not well-formed XML, read as text: each "<outline" start tag
// in turn.
std::vector<StationResult> ScanOutlines(std::string_view answer) {
  std::vector<StationResult> results;
  std::size_t pos = 0;
  while ((pos = answer.find("<outline", pos)) != std::string_view::npos) {
    const std::size_t end = StartTagEnd(answer, pos);
    const std::string_view element = answer.substr(pos, end - pos);
    pos = end;
    if (TextAttribute(element, "type") != "audio") continue;
    AddOutline(results, TextAttribute(element, "text"), TextAttribute(element, "URL"),
               TextAttribute(element, "subtext"), DecimalPrefix(TextAttribute(element, "bitrate")));
  }
  return results;
}

// An attribute's value with its entities decoded here (the parser leaves them: it would write a
// reference to a surrogate as bytes that are not UTF-8), as the text scan decodes them.
std::string Attribute(const pugi::xml_node& node, const char* name) {
  return DecodeEntities(node.attribute(name).value());
}

// Collects the audio outlines of a parsed document, in document order.
class OutlineWalker : public pugi::xml_tree_walker {
 public:
  explicit OutlineWalker(std::vector<StationResult>& results) : results_(results) {}
  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element || std::string_view(node.name()) != "outline")
      return true;
    if (std::string_view(node.attribute("type").value()) != "audio") return true;
    AddOutline(results_, Attribute(node, "text"), Attribute(node, "URL"),
               Attribute(node, "subtext"), DecimalPrefix(node.attribute("bitrate").value()));
    return true;
  }

 private:
  std::vector<StationResult>& results_;
};

}  // namespace

std::vector<StationResult> ParseRadioBrowserStations(const std::string& answer) {
  std::vector<StationResult> results;
  std::optional<Json> doc = ParseJson(answer);
  if (!doc) return results;
  for (const Json* o : ObjectsOf(*doc)) {
    StationResult r;
    r.name = Text(*o, "name");
    r.url = Text(*o, "url_resolved");
    if (r.url.empty()) r.url = Text(*o, "url");
    r.info = Text(*o, "country");
    r.codec = Text(*o, "codec");
    r.bitrate = Integer(*o, "bitrate");
    r.source = DirectorySource::RadioBrowser;
    if (!r.name.empty() && !r.url.empty()) results.push_back(std::move(r));
  }
  return results;
}

std::vector<std::string> ParseRadioBrowserCountries(const std::string& answer) {
  std::vector<std::string> countries;
  std::optional<Json> doc = ParseJson(answer);
  if (!doc) return countries;
  for (const Json* o : ObjectsOf(*doc)) {
    std::string name = Text(*o, "name");
    if (!name.empty()) countries.push_back(std::move(name));
  }
  return countries;
}

std::vector<StationResult> ParseTuneInOutlines(const std::string& answer) {
  std::vector<StationResult> results;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(answer.data(), answer.size(), pugi::parse_default & ~pugi::parse_escapes,
                      pugi::encoding_utf8);
  if (!parsed) return ScanOutlines(answer);
  OutlineWalker walker(results);
  doc.traverse(walker);
  return results;
}

bool IHeartAnswerHasHits(const std::string& answer) {
  return answer.find("\"hits\"") != std::string::npos;
}

std::vector<StationResult> ParseIHeartStations(const std::string& answer) {
  std::vector<StationResult> results;
  std::optional<Json> doc = ParseJson(answer);
  if (!doc) return results;
  const Json* list = nullptr;
  if (const Json* hits = FindKey(*doc, "hits")) {
    list = FirstArray(*hits);
  } else if (const Json* stations = FindKey(*doc, "stations")) {
    const Json* inner = stations->is_object() ? FindKey(*stations, "results") : nullptr;
    list = inner && inner->is_array() ? inner : FirstArray(*stations);
  }
  if (!list) return results;
  for (const Json& o : *list) {
    if (!o.is_object()) continue;
    StationResult r;
    r.name = Text(o, "name");
    if (r.name.empty()) r.name = Text(o, "description");
    r.station_id = Raw(o, "id");
    const std::string city = Text(o, "city"), state = Text(o, "state");
    r.info = !city.empty() && !state.empty() ? city + ", " + state : city.empty() ? state : city;
    const std::string call = Text(o, "callLetters");
    if (!call.empty() && r.name.find(call) == std::string::npos) r.name = call + " - " + r.name;
    r.source = DirectorySource::IHeart;
    if (!r.name.empty() && !r.station_id.empty()) results.push_back(std::move(r));
  }
  return results;
}

namespace {

struct StreamKind {
  const char* key;
  const char* label;
  bool preferred;  // one of the kinds ResultStreamUrl plays, in this order
};
constexpr StreamKind kStreamKinds[] = {
    {"shoutcast_stream", "Shoutcast", true},
    {"secure_shoutcast_stream", "Shoutcast (Secure)", true},
    {"pls_stream", "PLS", true},
    {"hls_stream", "HLS", true},
    {"stw_stream", "STW", false},
    {"flv_stream", "FLV", false},
    {"secure_pls_stream", "PLS (Secure)", false},
    {"secure_hls_stream", "HLS (Secure)", false},
};

}  // namespace

std::vector<StreamChoice> ParseIHeartStreams(const std::string& answer) {
  std::vector<StreamChoice> choices;
  std::optional<Json> doc = ParseJson(answer);
  if (!doc) return choices;
  const Json* streams = FindKey(*doc, "streams");
  if (!streams) return choices;
  for (const StreamKind& kind : kStreamKinds) {
    const Json* value = FindKey(*streams, kind.key);
    if (!value || !value->is_string()) continue;
    std::string url = value->get<std::string>();
    const bool taken = std::any_of(choices.begin(), choices.end(),
                                   [&](const StreamChoice& c) { return c.url == url; });
    if (!url.empty() && !taken) choices.push_back({std::move(url), kind.label});
  }
  return choices;
}

std::string IHeartPreferredStream(const std::vector<StreamChoice>& streams) {
  for (const StreamChoice& c : streams) {
    for (const StreamKind& kind : kStreamKinds)
      if (kind.preferred && c.title == kind.label) return c.url;
  }
  return {};
}

}  // namespace radio

// Subscription lists as OPML files: the export's exact bytes, and the feeds of a file read back
// (tolerantly: outline elements are found in the text, so a list that is not well-formed still
// gives its feeds). ParseOpml and WriteOpml are pure; the file functions touch only the path
// given (any thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "subscription_table.h"

namespace podcasts {

struct OpmlFeed {
  std::string title;  // may be empty: the feed's own title is fetched then
  std::string xml_url;
  friend bool operator==(const OpmlFeed&, const OpmlFeed&) = default;
};

// The export: UTF-8 with its byte-order mark, lines ending in LF, one
// <outline type="rss" text="NAME" xmlUrl="URL"/> per subscription in order. The name has & < > "
// and ' escaped, the address the same but for the apostrophe.
std::string WriteOpml(const std::vector<PodcastSubscription>& subs);

// The feeds of an OPML text: every <outline ...> element with an address (xmlUrl, or xmlurl when
// that is empty, the name's case aside), titled by its text attribute, or title when text is
// empty. Values in double quotes or apostrophes; the five XML entities and numeric references
// decoded, blanks at both ends dropped. Invalid UTF-8 becomes U+FFFD.
std::vector<OpmlFeed> ParseOpml(std::string_view bytes);

// The feeds of the file at `path`; none for a file that is missing, unreadable, empty or larger
// than 10 MiB.
std::vector<OpmlFeed> ReadOpmlFile(const std::string& path);

// Writes WriteOpml(subs) to `path`, replacing it whole or not at all; false on failure.
bool WriteOpmlFile(const std::string& path, const std::vector<PodcastSubscription>& subs);

}  // namespace podcasts

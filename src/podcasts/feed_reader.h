// Podcast feeds: fetching an RSS feed and reading its title and episodes, an episode's chapter
// file, and the texts made from them (the description for display, a file extension, the
// report shown when a feed cannot be read). Reading is tolerant: elements are found in the text,
// so feeds that are not well-formed still give their episodes. The fetches block: call them on a
// worker, never on the UI thread; the pure functions are safe on any input and any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chapter_tags.h"
#include "http_fetch.h"

namespace podcasts {

struct PodcastEpisode {
  std::string title;        // entity-decoded
  std::string description;  // entity-decoded; may still hold HTML
  std::string audio_url;    // the first enclosure's url
  std::string pub_date;     // as the feed writes it
  int duration = 0;         // whole seconds; 0 when missing or unreadable
  std::string guid;
  std::string chapters_url;  // the first podcast:chapters url; empty when none
};

// What a feed's text holds.
struct ParsedFeed {
  bool has_title = false;  // the channel's title was found (it may be empty)
  std::string title;
  std::vector<PodcastEpisode> episodes;  // items with an audio URL and a title, in feed order
  int item_count = 0;                    // item elements found, kept or not
};

ParsedFeed ParseFeed(std::string_view body);

// Fetches `url` (basic authentication when a user name or password is given) and reads it.
// `episodes` is emptied first; `feed_title` is written only when the feed has one. The report,
// when given, gets the fetch's details and the item and episode counts. True when at least one
// episode was found.
bool FetchFeed(const std::string& url, const std::string& user, const std::string& password,
               std::string* feed_title, std::vector<PodcastEpisode>* episodes,
               net::FetchReport* report, const net::CancelToken* cancel = nullptr);

// The decoded text of the first element named `name` (a longer name with the same start matches
// too), or empty: CDATA unwrapped, then &amp; &lt; &gt; &quot; &apos; &nbsp; each over the whole
// text in turn (a decoded "&" may start the next, so "&amp;amp;" is "&"), then numeric
// references of at most 7 characters with values 1..65535 as UTF-8; half a surrogate pair is
// no character: two references that make a pair give its character, a lone half U+FFFD.
std::string GetTagText(std::string_view text, std::string_view name);
// The audio address of an item's first enclosure (url in double quotes, else in apostrophes),
// its entities decoded and blanks at both ends dropped; or empty.
std::string EnclosureUrl(std::string_view item);
// itunes:duration as whole seconds: "3600", "1:00:00", "60:00"; 0 when unreadable.
int ParseDuration(std::string_view text);

// The chapters of a chapters file's text; every object of its list counts, titled or not. A
// title's JSON escapes are decoded; a start that is missing, not finite or negative is 0.
std::vector<tags::Chapter> ParseChapters(std::string_view body);
// Fetches and reads a chapters file; true when at least one chapter was read.
bool FetchChapters(const std::string& url, std::vector<tags::Chapter>* chapters,
                   const net::CancelToken* cancel = nullptr);

// An episode description as plain text for the description box, lines ending in CR LF, never
// more than two line breaks in a row.
std::string CleanDescription(std::string_view text);
// The extension of an episode address's path with its dot (".m4a"); ".mp3" when it has none.
// The query, the fragment and the host name's dots do not count.
std::string UrlFileExtension(std::string_view url);
// The diagnostic text shown when a feed cannot be read.
std::string FormatFetchReport(const std::string& url, const net::FetchReport& report);

}  // namespace podcasts

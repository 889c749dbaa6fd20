// The texts and plans made from a feed's episodes for the Podcasts dialog: an episode's line in
// the list, file-safe names, the folder and files of a download, the iTunes search request and
// its answer read into results. Pure functions (the disk is asked only through the callback
// given), any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download_manager.h"
#include "feed_reader.h"

namespace podcasts {

// The episode's line: its title; " (02 Jan 2024)" when the date has a comma with at least 12
// characters after it (the 11 that start 2 after the comma); " - " and the description as plain
// text (tags removed, entities decoded, blanks at the start dropped, line breaks as spaces), cut
// to 147 characters and "..." when longer than 150. Characters are code points: a cut never
// falls inside one.
std::string EpisodeLine(const PodcastEpisode& e);

// `name` with \ / : * ? " < > | each made "_" and trailing spaces and full stops removed;
// nothing else changes and the length is not limited.
std::string FileSafeName(std::string_view name);

// The folder a download goes to, ending in "/": the downloads folder, or, when downloads are
// organised by feed and `feed_name` is given, the folder of its file-safe name inside it (unless
// that name is empty). Creates nothing. Empty when `downloads_path` is empty.
std::string DownloadFolder(const std::string& downloads_path, bool organize_by_feed,
                           const std::string* feed_name);

struct DownloadPlan {
  std::vector<DownloadRequest> requests;
  int skipped = 0;  // no audio address, or the file is already there
};

// The downloads of `chosen` (in order) into `folder` (ending in "/"): each file named by the
// file-safe title ("episode" when that is empty) and the extension of its address. An episode
// without an address, or whose file `exists`, is skipped; a name already planned in this batch
// gets " (2)", " (3)" ... before the extension, and such a name that exists is skipped too (the
// same episode downloaded before). A name is kept within the 255 bytes a file name may have.
DownloadPlan PlanDownloads(const std::vector<PodcastEpisode>& chosen, const std::string& folder,
                           const std::function<bool(const std::string& path)>& exists);

struct PodcastSearchResult {
  std::string name, feed_url, image_url, artist;  // image_url is left empty
};

// The iTunes podcast search for `term`: host (e.g. "https://itunes.apple.com", no trailing
// slash) + "/search?term=" + the term query-encoded + "&media=podcast&limit=25".
std::string ItunesSearchUrl(const std::string& host, const std::string& term);

// The results of a search answer: every object with a collectionName, its feedUrl and
// artistName, in the answer's order; taken when name and feed address are not empty. JSON
// escapes are decoded. An answer that is not valid JSON is scanned as text for the same keys:
// each feedUrl and artistName looked for from 500 bytes before its collectionName to 1000 after,
// but not beyond the braces around it (a neighbour's address is not this result's).
std::vector<PodcastSearchResult> ParseItunesSearch(std::string_view body);

// A result's line: the name, and " - " and the artist when there is one.
std::string SearchResultLine(const PodcastSearchResult& r);

}  // namespace podcasts

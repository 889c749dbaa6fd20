// Station addresses that are small playlists (PLS, M3U) turned into the addresses of streams.
// The parsers are pure; the two fetchers block (up to three requests) and belong on a worker.
#pragma once

#include <string>
#include <vector>

#include "http_fetch.h"

namespace radio {

// One playlist entry: a stream address and its title.
struct StreamChoice {
  std::string url;
  std::string title;
  friend bool operator==(const StreamChoice&, const StreamChoice&) = default;
};

// True for an address whose path (query cut off) ends in .m3u, .pls or .m3u8, any case.
bool IsPlaylistUrl(const std::string& url);
// The first stream address of a playlist body, or empty.
std::string ExtractStreamUrl(const std::string& body);
// Every entry of a playlist body with its title ("Stream N" when it has none), in order.
std::vector<StreamChoice> ParsePlaylistEntries(const std::string& body);

// The stream behind `url`, following playlists that point to playlists for at most three
// fetches; empty when nothing could be fetched or found.
std::string ResolveStreamUrl(const std::string& url, const net::CancelToken* cancel = nullptr);
// Every stream of the playlist at `url` (one nested playlist followed), without playlist
// addresses and without repeats.
std::vector<StreamChoice> FetchPlaylistEntries(const std::string& url,
                                               const net::CancelToken* cancel = nullptr);

}  // namespace radio

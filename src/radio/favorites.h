// What the radio dialog and the main window do with the favorite stations, without a window:
// playing one, moving one in the user's order (and what is said about it), and the checks of the
// command that adds the stream now playing. UI thread only (they read the playlist and the
// library database).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "favorites_table.h"

namespace radio {

// `url` becomes the only entry of the playlist and starts playing; the position of what played
// before stays under its own entry.
void PlayStation(const std::string& url);

// Moves list[index] one place up (delta -1) or down (+1): swaps it with its neighbour, stores the
// whole order and returns what is said ("Jazz moved to top", "Jazz moved below Rock"). Nothing
// (and no change) when `index` or its target lies outside the list.
std::optional<std::string> MoveFavorite(std::vector<RadioFavorite>& list, int index, int delta);

// The stream address of the current playlist entry, for adding it to the favorites; when there
// is none, `refusal` says why ("No stream playing", "Not a stream", "Stream already in
// favorites", untranslated keys).
struct CurrentStream {
  std::string url;
  const char* refusal = nullptr;
};
CurrentStream CurrentStreamForFavorites();

// The current playlist entry when it is a stream address, else empty (the Add Station dialog's
// first address).
std::string CurrentStreamUrl();

// True when a favorite's address equals `url` without regard to letter case.
bool IsFavoriteUrl(const std::string& url);

}  // namespace radio

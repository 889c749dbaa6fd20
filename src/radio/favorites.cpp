// Playing, moving and checking favorite stations.
#include "favorites.h"

#include <utility>

#include "list_moves.h"
#include "player.h"
#include "playlist.h"

namespace radio {

namespace {

// Only A to Z are folded; every other byte, including each byte of a multi-byte UTF-8 character,
// must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// After the replacement the stream is the playlist's only entry, so index 0 is always the one
// played.
void PlayStation(const std::string& url) {
  playback::ReplacePlaylist({url});
  playback::PlayItem(0, true);
}

std::optional<std::string> MoveFavorite(std::vector<RadioFavorite>& list, int index, int delta) {
  return ui::MoveListEntry(list, index, delta, SaveRadioFavoriteOrder);
}

// Reads the whole table from the database on every call, so the cost grows with the number of
// favorites.
bool IsFavoriteUrl(const std::string& url) {
  for (const RadioFavorite& f : ListRadioFavorites()) {
    if (EqualNoCase(f.url, url)) return true;
  }
  return false;
}

std::string CurrentStreamUrl() {
  const playback::Playlist& pl = playback::ThePlaylist();
  // HasCurrent is checked first, so entries[current] is only indexed when a current entry exists.
  if (!pl.HasCurrent() || !playback::IsUrl(pl.entries[pl.current])) return {};
  return pl.entries[pl.current];
}

// The checks run in this order: no entry, then not an address, then already saved. An entry that
// is not an address never reaches the database look-up.
CurrentStream CurrentStreamForFavorites() {
  const playback::Playlist& pl = playback::ThePlaylist();
  if (!pl.HasCurrent()) return {{}, "No stream playing"};
  const std::string& entry = pl.entries[pl.current];
  if (!playback::IsUrl(entry)) return {{}, "Not a stream"};
  if (IsFavoriteUrl(entry)) return {{}, "Stream already in favorites"};
  return {entry, nullptr};
}

}  // namespace radio

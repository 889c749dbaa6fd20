// Radio favorites to and from playlist files: stations imported from a PLS or M3U file, and the
// list exported as an M3U file (UTF-8 with its byte-order mark, CR LF line ends) that reads back
// as the same stations. The parsers are pure; the file functions touch the disk and the library
// database (UI thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "favorites_table.h"

namespace radio {

// A station found in a playlist file: its name and address.
struct ImportedStation {
  std::string name;
  std::string url;
  friend bool operator==(const ImportedStation&, const ImportedStation&) = default;
};

// The stations of a PLS file's text: "File1" .. "File1000" of section [playlist] (a gap does not
// end the scan) whose address begins with http:// or https:// (any case), each named by its
// "TitleN" or, without one, by its address. Names and addresses that are not UTF-8 are read as
// Windows-1252.
std::vector<ImportedStation> ParsePlsStations(std::string_view text);

// The stations of an M3U file's text, line by line: "#EXTINF:" gives the next address its name
// (the text after the first comma), other "#" lines are skipped, an http:// or https:// line is a
// station (named by its address when no name is pending), and any other line forgets the pending
// name. A line that is not UTF-8 is read as Windows-1252 (the encoding of lists written on
// Windows; Linux has no system code page to fall back on). A list saved as UTF-16 with its
// byte-order mark is read as text too.
std::vector<ImportedStation> ParseM3uStations(std::string_view text);

// The stations of the file at `path`: PLS when its extension (after the last ".") is "pls" in any
// case, else M3U. Empty when the file cannot be read.
std::vector<ImportedStation> ReadStationsFile(const std::string& path);

// Adds the stations of the file at `path` to the favorites (duplicates too); the number added.
int ImportFavoritesFile(const std::string& path);

// The bytes of the export of `list`: the UTF-8 byte-order mark, "#EXTM3U", then for each station
// "#EXTINF:-1,NAME" and its address, every line ending in CR LF.
std::string ExportBytes(const std::vector<RadioFavorite>& list);

// Writes ExportBytes(list) to `path`, replacing it whole or not at all; false when it could not
// be written.
bool ExportFavoritesFile(const std::string& path, const std::vector<RadioFavorite>& list);

}  // namespace radio

// The position memory's table group in the library database: one remembered position per path
// or URL (the key is case-sensitive, exactly as the playlist holds it). UI thread only.
#pragma once

#include <string>

#include "library_db.h"

namespace playback {

// The file_positions table, for the list the application opens the database with.
librarydb::TableGroup PositionTableGroup();

// Stores `seconds` for `path` with the time of saving; true when the row was written (callers
// may ignore the result).
bool SavePosition(const std::string& path, double seconds);
// The stored position of `path`; 0 when unknown or on any failure.
double LoadPosition(const std::string& path);

}  // namespace playback

// Loudness levelling's table group in the library database: one measurement per file (or track
// of a CUE sheet), kept with the file's size and time of change, so a file is measured once and
// again only when it changed. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library_db.h"
#include "loudness.h"

namespace loudness {

// The file's identity as the stored measurement was made of it.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at `path`; nothing when it cannot be read.
std::optional<FileStamp> StampOf(const std::string& path);

// The loudness table, for the list the application opens the database with.
librarydb::TableGroup LoudnessTableGroup();

// Stores the measurement of `key` (a path, or a CUE sheet's entry) made of a file stamped
// `stamp`; true when the row was written.
bool SaveMeasure(const std::string& key, const FileStamp& stamp, const effects::LoudnessMeasure& m);
// The stored measurement of `key` when it was made of a file of the same stamp; nothing else.
std::optional<effects::LoudnessMeasure> LoadMeasure(const std::string& key, const FileStamp& stamp);

}  // namespace loudness

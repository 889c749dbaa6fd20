// The loudness table and its two statements.
#include "loudness_table.h"

#include <sys/stat.h>

#include "library_db_statement.h"

namespace loudness {

namespace {

// The path is the key, so saving a key already stored replaces its row rather than adding one.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS loudness (  path TEXT PRIMARY KEY,  size INTEGER,  "
    "mtime_ns INTEGER,  lufs REAL,  true_peak REAL,  measured INTEGER);";
constexpr const char* kSave =
    "INSERT OR REPLACE INTO loudness (path, size, mtime_ns, lufs, true_peak, measured) "
    "VALUES (?, ?, ?, ?, ?, ?);";
// The stamp comes back with the values so that LoadMeasure can refuse a row made of an older file.
constexpr const char* kLoad = "SELECT size, mtime_ns, lufs, true_peak FROM loudness WHERE path = ?;";

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  // A missing file, or one that is not a regular file, such as a folder, has no stamp.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Nanoseconds since the epoch: 10 s and 5 ns give 10000000005.
  return FileStamp{static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

librarydb::TableGroup LoudnessTableGroup() { return {"loudness", {kCreate}, {}}; }

bool SaveMeasure(const std::string& key, const FileStamp& stamp, const effects::LoudnessMeasure& m) {
  librarydb::Statement st(Library(), kSave);
  if (!st.ok()) return false;
  return st.Bind(1, key)
      .Bind(2, stamp.size)
      .Bind(3, stamp.mtime_ns)
      .Bind(4, m.integrated_lufs)
      .Bind(5, m.true_peak)
      .Bind(6, Library().Now())
      .Run();
}

std::optional<effects::LoudnessMeasure> LoadMeasure(const std::string& key, const FileStamp& stamp) {
  librarydb::Statement st(Library(), kLoad);
  if (!st.ok()) return std::nullopt;
  st.Bind(1, key);
  if (st.Step() != librarydb::StepResult::Row) return std::nullopt;
  // A file changed since its measurement reads as none; its row stays until the next save replaces
  // it.
  if (FileStamp{st.Int64(0), st.Int64(1)} != stamp) return std::nullopt;
  return effects::LoudnessMeasure{st.Double(2), st.Double(3)};
}

}  // namespace loudness

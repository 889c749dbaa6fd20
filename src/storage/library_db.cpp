// The library database's connection: where the file lies, opening it (the read-only fallback,
// WAL, the busy timeout, the table groups' schemas), closing it.
#include "library_db.h"

#include <sys/stat.h>

#include <ctime>

#include "library_db_sqlite.h"
#include "log.h"
#include "settings_file.h"
#include "thread_check.h"

using librarydb::Connection;
using librarydb::TableGroup;
using librarydb::TableGroups;

namespace {

constexpr const char* kDbFileName = "Sonderlane.db";

// Read before any group's schema: fails on a file that is no database, and on one another
// process keeps even from being read (a file in the old rollback journal mode held locked).
constexpr const char* kReadSchema = "SELECT count(*) FROM sqlite_master;";

int64_t SystemNow() { return static_cast<int64_t>(std::time(nullptr)); }

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// SQLite's own words for the last failure on `db` and its code: "no such table: x (code 1)".
std::string ErrorText(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  return std::string(sqlite3_errmsg(db)) + " (code " +
         std::to_string(sqlite3_extended_errcode(db)) + ")";
}

void LogDbOpen(const std::string& path, const std::string& why) {
  LogFailure("DB", "open", "Library database " + path + ": " + why);
}

bool FileHasData(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A file URI for `path` ('%', '?' and '#' escaped), with `query`.
std::string FileUri(const std::string& path, const char* query) {
  std::string uri = path.empty() || path[0] != '/' ? "file:" : "file://";
  for (char c : path) {
    if (c == '%')
      uri += "%25";
    else if (c == '?')
      uri += "%3f";
    else if (c == '#')
      uri += "%23";
    else
      uri += c;
  }
  return uri + "?" + query;
}

// Opens `path` read-write, creating it when missing. A file we may not write opens read-only;
// reading it the usual way would leave a read-only -shm and an empty -wal beside it (which
// then keeps the database read-only after the user gives write access back). When no journal
// holds changes the file alone is the whole database, so it is opened as an immutable file
// instead, which creates and locks nothing.
sqlite3* OpenConnection(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    LogDbOpen(path, "did not open: " + ErrorText(db));
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (sqlite3_db_readonly(db, "main") == 1) {
    // Not a failure yet, but every save from now on fails: the log says why from the start.
    LogDbOpen(path, "opened read-only (the file or its folder may not be written)");
    if (!FileHasData(path + "-wal") && !FileHasData(path + "-journal")) {
      sqlite3_close_v2(db);
      db = nullptr;
      if (sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &db,
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        LogDbOpen(path, "did not open read-only: " + ErrorText(db));
        sqlite3_close_v2(db);
        return nullptr;
      }
    }
  }
  return db;
}

}  // namespace

LibraryDb& Library() {
  SL_ASSERT_UI_THREAD();
  static LibraryDb db;
  return db;
}

std::string ResolveLibraryDbPath() {
  // The settings file's rule decides the folder (and creates it when installed).
  const std::string settings = ResolveSettingsPath();
  const std::size_t slash = settings.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : settings.substr(0, slash);
  return dir + "/" + kDbFileName;
}

LibraryDb::LibraryDb() : now_(SystemNow) {}
LibraryDb::~LibraryDb() = default;

void LibraryDb::SetClockForTesting(int64_t (*now)()) { now_ = now ? now : SystemNow; }

bool LibraryDb::IsOpen() const { return conn_ != nullptr; }

int64_t LibraryDb::LastInsertId() const {
  return conn_ ? static_cast<int64_t>(sqlite3_last_insert_rowid(conn_->db)) : 0;
}

bool LibraryDb::Open(const TableGroups& groups) {
  if (conn_) return true;
  return Open(ResolveLibraryDbPath(), groups);
}

bool LibraryDb::Open(const std::string& path, const TableGroups& groups) {
  if (conn_) return true;
  sqlite3* db = OpenConnection(path);
  if (!db) return false;
  auto conn = std::make_unique<Connection>(db);

  // Opening waits for another process's lock at most once: after a statement gave up waiting
  // (a file in the old rollback journal mode that is held locked, or an older file that needs
  // new columns while another process writes), the rest is tried without waiting, so opening
  // never hangs much beyond one busy timeout. Operations later wait the full time each.
  sqlite3_busy_timeout(db, librarydb::kBusyTimeoutMs);
  auto run = [db](const char* sql) {
    const int rc = Exec(db, sql);
    if (rc == SQLITE_BUSY) sqlite3_busy_timeout(db, 0);
    return rc;
  };
  run("PRAGMA journal_mode=WAL;");  // result and error discarded
  if (run(kReadSchema) != SQLITE_OK) {
    LogDbOpen(path, "cannot be read: " + ErrorText(db));
    return false;  // closes the connection
  }
  // On a current file every create finds its table, and every added column fails with
  // "duplicate column name" while being prepared, taking no lock: the log gets the other
  // failures, and of a group whose table was not made only that.
  auto log_failure = [&](const TableGroup& group, const char* sql) {
    LogFailure("DB", "schema",
               std::string("Library database: table group \"") + group.name + "\": \"" +
                   librarydb::StatementPurpose(sql) + "\" failed: " + ErrorText(db));
  };
  for (const TableGroup& group : groups) {
    bool created = true;
    for (const char* sql : group.create) {
      if (run(sql) == SQLITE_OK) continue;
      log_failure(group, sql);
      created = false;
    }
    for (const char* sql : group.add_columns) {
      if (run(sql) != SQLITE_OK && created &&
          std::string(sqlite3_errmsg(db)).rfind("duplicate column name", 0) != 0) {
        log_failure(group, sql);
      }
    }
  }
  sqlite3_busy_timeout(db, librarydb::kBusyTimeoutMs);

  conn_ = std::move(conn);
  return true;
}

void LibraryDb::Close() { conn_.reset(); }

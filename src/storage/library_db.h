// LibraryDb: the connection to the one SQLite file (Sonderlane.db) holding what the user
// collects. Each subsystem owns a table group in it (its schema and operations, in its folder).
//
// Contract:
// - One process-wide object, `Library()`, used on the UI thread only; nothing inside locks.
// - Open when the main window is created, with the application's list of table groups; Close
//   when it is destroyed (after the last position was saved). When Open fails the program runs
//   on without a database.
// - With no open database every table-group operation is a quiet failure: a Statement is not
//   ok(), so adds return -1, updates and deletes false, lists an empty vector, reads 0.
// - Failures are results; SQLite's error text leaves storage only into the log (with the
//   statement's SQL, never a bound value). Text is UTF-8 throughout.
// - Another process holding a write lock (a second instance of the player) is waited for up to
//   5000 ms per statement; reads are not blocked by it (the file is in WAL mode).
// - A file we may not write (mode 0444) opens for reading: lists and positions read, every
//   write fails, and nothing is left beside the file.
//
// How a table group is registered: its subsystem exports a function returning its TableGroup;
// the application joins them in one explicit list (app::LibraryTableGroups) and hands it to
// Open, which runs them in that order. Tests pass the groups they need. Nothing registers itself
// at static initialisation. Groups run their SQL through library_db_statement.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace librarydb {

struct Connection;  // the SQLite handle and its prepared statements (library_db_sqlite.h)
class Statement;    // library_db_statement.h

// The tables one subsystem keeps in the database. Opening runs, group by group in the order
// given, each `create` statement (CREATE TABLE IF NOT EXISTS ...) and then each `add_columns`
// statement (ALTER TABLE ... ADD COLUMN ..., the columns later versions added, with their
// defaults; on a current file each fails harmlessly). A statement that fails leaves that
// group's operations failing, nothing more. The strings must live as long as the program.
struct TableGroup {
  const char* name = "";  // for the reader: "positions", "bookmarks", ...
  std::vector<const char*> create;
  std::vector<const char*> add_columns;
};
using TableGroups = std::vector<TableGroup>;

}  // namespace librarydb

class LibraryDb {
 public:
  LibraryDb();
  ~LibraryDb();
  LibraryDb(const LibraryDb&) = delete;
  LibraryDb& operator=(const LibraryDb&) = delete;

  // Opens (creating when missing) the file at ResolveLibraryDbPath(), or at `path`, in WAL mode,
  // and brings every group of `groups` up to date (see TableGroup). True when open, also when
  // it already was (the groups are then not looked at again). False when the file cannot be
  // opened or is no database, or it is locked by another process in a way that keeps even its
  // schema from being read (waits about 5 s then).
  bool Open(const librarydb::TableGroups& groups);
  bool Open(const std::string& path, const librarydb::TableGroups& groups);
  void Close();
  bool IsOpen() const;

  // The id of the row the last successful INSERT made on this connection; 0 while closed.
  int64_t LastInsertId() const;

  // "Now" for the table groups (Unix seconds).
  int64_t Now() const { return now_(); }
  // Tests: the clock Now() reads; null restores the system clock.
  void SetClockForTesting(int64_t (*now)());

  friend class librarydb::Statement;  // prepares on conn_

 private:
  std::unique_ptr<librarydb::Connection> conn_;  // null while closed
  int64_t (*now_)();
};

// The process-wide database object.
LibraryDb& Library();

// Where the database lies: Sonderlane.db beside the settings file, by the same installed.txt
// rule ($XDG_CONFIG_HOME/Sonderlane/ when installed, the folder created when missing; beside
// the executable otherwise).
std::string ResolveLibraryDbPath();

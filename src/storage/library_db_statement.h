// The statement interface the table groups run their SQL through: a cached prepared statement
// on the library database, bound, stepped and read. No SQLite type or constant leaves storage.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library_db.h"

namespace librarydb {

struct CachedStatement;  // library_db_sqlite.h

// What one step did.
enum class StepResult {
  Row,     // a row is ready to read
  Done,    // the statement completed
  Failed,  // busy past the timeout, a read-only file, a constraint, a damaged page, not ok()
};

// One use of a cached statement: binds (1-based, text bound as a copy), steps and reads; on
// destruction the statement is reset and its bindings cleared, which ends any read or write it
// began. A statement is prepared on its first use and kept until Close, keyed by the address
// of `sql`, which must be a string constant. ok() is false while the database is closed or when
// the statement cannot be prepared (a table missing); then binding and reading do nothing and
// Step() fails. Same thread rules as LibraryDb.
class Statement {
 public:
  Statement(LibraryDb& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  Statement& Bind(int i, const std::string& text);
  Statement& Bind(int i, int value);
  Statement& Bind(int i, int64_t value);
  Statement& Bind(int i, double value);

  StepResult Step();
  // Steps once; true when the statement completed (an INSERT, UPDATE or DELETE ran).
  bool Run() { return Step() == StepResult::Done; }
  // Ready for the next row of bindings (keeps the statement).
  void Reset();

  int Int(int col) const;
  int64_t Int64(int col) const;
  double Double(int col) const;
  // A NULL column reads as an empty string.
  std::string Text(int col) const;

 private:
  CachedStatement* stmt_ = nullptr;
};

// Steps `st` to its end, reading each row with `read(const Statement&)`; empty when a step
// fails, so a list cut short is a failure, not a shorter list.
template <typename Record, typename Read>
std::vector<Record> ReadAll(Statement& st, Read read) {
  std::vector<Record> list;
  StepResult rc;
  while ((rc = st.Step()) == StepResult::Row) list.push_back(read(std::as_const(st)));
  if (rc != StepResult::Done) list.clear();
  return list;
}

}  // namespace librarydb

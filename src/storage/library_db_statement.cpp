// The statement interface of the table groups over SQLite: preparing once per connection,
// binding, stepping and reading columns.
#include "library_db_statement.h"

#include "library_db_sqlite.h"
#include "log.h"

namespace librarydb {

Statement::Statement(LibraryDb& db, const char* sql) {
  Connection* c = db.conn_.get();
  if (!c) return;
  auto it = c->statements.find(sql);
  if (it != c->statements.end()) {
    stmt_ = &it->second;
    return;
  }
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(c->db, sql, -1, &prepared, nullptr) != SQLITE_OK || !prepared) {
    LogFailure("DB", "prepare",
               "Library database: cannot prepare \"" + StatementPurpose(sql) +
                   "\": " + sqlite3_errmsg(c->db));
    sqlite3_finalize(prepared);
    return;  // prepared again on the next use: the table may exist by then
  }
  stmt_ = &c->statements.emplace(sql, CachedStatement{prepared}).first->second;
}

Statement::~Statement() { Reset(); }

Statement& Statement::Bind(int i, const std::string& text) {
  if (stmt_)
    sqlite3_bind_text64(stmt_->stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::Bind(int i, int value) {
  if (stmt_) sqlite3_bind_int(stmt_->stmt, i, value);
  return *this;
}

Statement& Statement::Bind(int i, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_->stmt, i, value);
  return *this;
}

Statement& Statement::Bind(int i, double value) {
  if (stmt_) sqlite3_bind_double(stmt_->stmt, i, value);
  return *this;
}

StepResult Statement::Step() {
  if (!stmt_) return StepResult::Failed;  // told when it did not prepare, or not open at all
  const int rc = sqlite3_step(stmt_->stmt);
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  LogFailure("DB", "statement",
             "Library database: \"" + StatementPurpose(sqlite3_sql(stmt_->stmt)) +
                 "\" failed: " + sqlite3_errmsg(sqlite3_db_handle(stmt_->stmt)) + " (code " +
                 std::to_string(rc) + ")");
  return StepResult::Failed;
}

void Statement::Reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_->stmt);
  sqlite3_clear_bindings(stmt_->stmt);
}

int Statement::Int(int col) const { return stmt_ ? sqlite3_column_int(stmt_->stmt, col) : 0; }

int64_t Statement::Int64(int col) const {
  return stmt_ ? sqlite3_column_int64(stmt_->stmt, col) : 0;
}

double Statement::Double(int col) const {
  return stmt_ ? sqlite3_column_double(stmt_->stmt, col) : 0;
}

std::string Statement::Text(int col) const {
  if (!stmt_) return {};
  const unsigned char* p = sqlite3_column_text(stmt_->stmt, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_->stmt, col)));
}

}  // namespace librarydb

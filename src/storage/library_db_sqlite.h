// Inside the library database: the connection with its cache of prepared statements. Included by
// library_db*.cpp only; the one place outside those files that names a SQLite type.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace librarydb {

// What a statement is for, as the log names it: its SQL (a constant, so never the user's data)
// on one line, cut after about 60 characters.
inline std::string StatementPurpose(const char* sql) {
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  std::string out;
  const char* p = sql;
  for (; *p != '\0' && out.size() < 60; ++p) {
    if (!space(*p)) {
      out += *p;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (*p != '\0' && space(*p)) ++p;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return *p != '\0' ? out + "..." : out;
}

// How long a statement waits for another process's lock before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

// A prepared statement kept by the connection (Statement points at it).
struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
};

// The open connection. Statements are prepared once and kept until Close; each use resets
// them, so the behaviour is the same as preparing and finalizing within every call.
struct Connection {
  sqlite3* db = nullptr;
  // Keyed by the SQL constant's address; the map's nodes never move, so a Statement's pointer
  // stays valid while other statements are added.
  std::unordered_map<const char*, CachedStatement> statements;

  explicit Connection(sqlite3* handle) : db(handle) {}
  ~Connection() {
    for (auto& [sql, cached] : statements) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

}  // namespace librarydb

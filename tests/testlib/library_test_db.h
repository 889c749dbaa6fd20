// Test support for the library database's table groups: a fresh database file opened with the
// groups a test names and a clock the test sets, a second plain SQLite connection to look at the
// file, and the user-order scenario the ordered lists share. Header only; the test links
// sl_storage (through its table group's library).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "library_db.h"
#include "media.h"

namespace testsupport {

// ---- A second, plain SQLite connection to look at (and prepare) files ----

// Runs `sql` on `path` and returns each row's columns joined with '|'; NULL reads "NULL".
// "ERROR: ..." as the only row when it failed.
inline std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    char* err = nullptr;
    auto collect = [](void* out, int n, char** values, char**) {
      std::string row;
      for (int i = 0; i < n; ++i)
        row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
      static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), collect, &rows, &err) != SQLITE_OK)
      rows = {"ERROR: " + std::string(err ? err : "?")};
    sqlite3_free(err);
  } else {
    rows = {"ERROR: cannot open"};
  }
  sqlite3_close_v2(db);
  return rows;
}

inline std::string One(const std::string& path, const std::string& sql) {
  auto rows = Rows(path, sql);
  return rows.empty() ? "" : rows[0];
}

// ---- The clock the database reads ----

inline int64_t g_now = 1'700'000'000;
inline int64_t FakeNow() { return g_now; }

// A fresh Sonderlane.db in a temporary folder; the process-wide database closed before and
// after each test, its clock at g_now (1 700 000 000 at the start of each test).
class LibraryDbTest : public ::testing::Test {
 protected:
  explicit LibraryDbTest(librarydb::TableGroups groups) : groups_(std::move(groups)) {}
  void SetUp() override {
    Library().Close();
    g_now = 1'700'000'000;
    Library().SetClockForTesting(FakeNow);
  }
  void TearDown() override {
    Library().Close();
    Library().SetClockForTesting(nullptr);
  }
  std::string db() const { return dir_.file("Sonderlane.db"); }
  // Opens db() with the test's table groups.
  bool OpenDb() { return Library().Open(db(), groups_); }

  TempDir dir_;
  librarydb::TableGroups groups_;
};

// ---- The user's order of a list (radio favorites, podcast subscriptions) ----

// One ordered list through its own operations.
struct OrderedList {
  std::function<int(const std::string&)> add;                       // by name; new id or -1
  std::function<std::vector<std::pair<std::string, int>>()> list;   // name, sort_order
  std::function<bool(const std::vector<std::string>&)> save_order;  // by names
  std::function<bool()> reset;
};

// Alphabetical until the user orders; then the user's order, a new row last; after a reset
// alphabetical again, and new rows unordered too.
inline void ExpectUserOrderKept(const OrderedList& l) {
  using Ordered = std::vector<std::pair<std::string, int>>;
  for (const char* n : {"b", "A", "c"}) EXPECT_GT(l.add(n), 0);
  EXPECT_EQ(l.list(), (Ordered{{"A", 0}, {"b", 0}, {"c", 0}}));  // alphabetical, any case
  EXPECT_TRUE(l.save_order({"c", "A", "b"}));
  EXPECT_EQ(l.list(), (Ordered{{"c", 1}, {"A", 2}, {"b", 3}}));
  EXPECT_GT(l.add("a fourth"), 0);
  EXPECT_EQ(l.list(), (Ordered{{"c", 1}, {"A", 2}, {"b", 3}, {"a fourth", 4}}));
  EXPECT_TRUE(l.reset());
  EXPECT_EQ(l.list(), (Ordered{{"A", 0}, {"a fourth", 0}, {"b", 0}, {"c", 0}}));
  EXPECT_GT(l.add("B2"), 0);  // after a reset new rows get 0 too
  EXPECT_EQ(l.list(), (Ordered{{"A", 0}, {"a fourth", 0}, {"b", 0}, {"B2", 0}, {"c", 0}}));
}

}  // namespace testsupport

// The library database's connection on real files, through every table group: the statement
// interface and how groups are brought up to date, the schema of new, current and older files,
// the location, and files that are not databases, damaged, read-only, locked by another
// process, or written when the process is killed; and what the log says of each failure.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bookmark_table.h"
#include "favorites_table.h"
#include "library_db.h"
#include "library_db_statement.h"
#include "library_test_db.h"
#include "log.h"
#include "log_capture.h"
#include "media.h"
#include "position_table.h"
#include "schedule_table.h"
#include "settings_file.h"
#include "song_history_table.h"
#include "subscription_table.h"

namespace fs = std::filesystem;
using podcasts::PodcastSubscription;
using radio::RadioFavorite;
using scheduler::ScheduledEvent;
using testsupport::g_now;
using testsupport::One;
using testsupport::Rows;
using testsupport::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string Slurp(const std::string& path) {
  auto bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// ---- Looking at files through a second, plain SQLite connection ----

// Every row of every table, in rowid order, for before/after comparisons.
std::vector<std::string> Dump(const std::string& path) {
  std::vector<std::string> all;
  for (const std::string& table :
       Rows(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;")) {
    all.push_back("[" + table + "]");
    for (const std::string& row : Rows(path, "SELECT * FROM " + table + " ORDER BY rowid;"))
      all.push_back(row);
  }
  return all;
}

bool HasColumn(const std::string& path, const std::string& table, const std::string& column) {
  return One(path, "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" +
                       column + "';") == "1";
}

// ---- Child processes ----

// Starts `fn` in a forked child. With `as_nobody` while running as root, the child first
// becomes the user "nobody" (root ignores file modes).
pid_t StartChild(const std::function<int()>& fn, bool as_nobody = false) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (as_nobody && ::geteuid() == 0) {
      struct passwd* nobody = ::getpwnam("nobody");
      if (::setgid(nobody ? nobody->pw_gid : 65534) != 0 ||
          ::setuid(nobody ? nobody->pw_uid : 65534) != 0)
        ::_exit(125);
    }
    ::_exit(fn());
  }
  return pid;
}

// What the child's `fn` returned (0..100); -1 when it could not run as asked or died.
int WaitChild(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) <= 100 ? WEXITSTATUS(status) : -1;
}

int RunInChild(const std::function<int()>& fn, bool as_nobody = false) {
  return WaitChild(StartChild(fn, as_nobody));
}

// Another process holding an exclusive transaction on a file until the object goes away.
class Locker {
 public:
  explicit Locker(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      sqlite3* db = nullptr;
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(db, 5000);
      const bool locked = sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == 0;
      (void)!::write(ready[1], locked ? "y" : "n", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    struct pollfd pfd = {ready[0], POLLIN, 0};
    locked_ = ::poll(&pfd, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~Locker() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool locked_ = false;
};

// ---- The program's table groups, in the order the application opens them ----

librarydb::TableGroups AllGroups() {
  return {playback::PositionTableGroup(),  bookmarks::BookmarkTableGroup(),
          radio::FavoritesTableGroup(),    podcasts::SubscriptionTableGroup(),
          scheduler::ScheduleTableGroup(), bookmarks::SongHistoryTableGroup()};
}

class LibraryDbTest : public testsupport::LibraryDbTest {
 protected:
  LibraryDbTest() : testsupport::LibraryDbTest(AllGroups()) {}
};

ScheduledEvent Event(const std::string& name, int64_t when, bool enabled = true) {
  ScheduledEvent e;
  e.name = name;
  e.source_path = "/music/" + name + ".mp3";
  e.scheduled_time = when;
  e.enabled = enabled;
  return e;
}

std::vector<std::string> Names(const std::vector<RadioFavorite>& list) {
  std::vector<std::string> names;
  for (const auto& f : list) names.push_back(f.name);
  return names;
}

// ---- Schema and location ----

// A file written before scheduled events had a duration and a stop action and before the
// lists had a user order (no song history either), with a row in every table.
constexpr const char* kOlderLayout =
    "CREATE TABLE file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated "
    "INTEGER);"
    "CREATE TABLE bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  "
    "position REAL NOT NULL,  created INTEGER NOT NULL);"
    "CREATE TABLE radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "url TEXT NOT NULL,  created INTEGER NOT NULL);"
    "CREATE TABLE podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);"
    "CREATE TABLE scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  "
    "radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER "
    "DEFAULT 0,  enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0);"
    "INSERT INTO file_positions VALUES ('/m/long.mp3', 754.5, 1600000000);"
    "INSERT INTO bookmarks (path, position, created) VALUES ('/m/long.mp3', 60, 1600000001);"
    "INSERT INTO radio_favorites (name, url, created) VALUES ('zeta', 'http://z', 1), ('Alpha', "
    "'http://a', 2);"
    "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) VALUES ('Pod', "
    "'http://p/feed', NULL, 5);"
    "INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time, "
    "repeat_type, last_run) VALUES ('Old', 2, 1, 'http://z', 1600000100, 1, 1600000000);";

TEST_F(LibraryDbTest, NewDatabaseHasEveryTableInWalMode) {
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  EXPECT_TRUE(Library().Open(db(), AllGroups()));  // already open
  EXPECT_EQ(Rows(db(),
                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                 "'sqlite_%' ORDER BY name;"),
            (std::vector<std::string>{"bookmarks", "file_positions", "podcast_subscriptions",
                                      "radio_favorites", "scheduled_events", "song_history"}));
  EXPECT_TRUE(HasColumn(db(), "radio_favorites", "sort_order"));
  EXPECT_TRUE(HasColumn(db(), "podcast_subscriptions", "sort_order"));
  EXPECT_EQ(One(db(), "SELECT count(*) FROM pragma_table_info('scheduled_events');"), "12");
  EXPECT_EQ(One(db(), "PRAGMA journal_mode;"), "wal");

  // Data survives closing and opening again.
  EXPECT_GT(radio::AddRadioFavorite("Jazz", "http://127.0.0.1/jazz"), 0);
  Library().Close();
  EXPECT_FALSE(Library().IsOpen());
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  EXPECT_EQ(radio::ListRadioFavorites().size(), 1u);
}

TEST_F(LibraryDbTest, DefaultLocationFollowsTheSettingsFile) {
  const std::optional<std::string> old_config =
      std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                     : std::nullopt;
  fs::create_directories(dir_.file("app"));
  ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  SetExecutableDirForTesting(dir_.file("app"));

  EXPECT_EQ(ResolveLibraryDbPath(), dir_.file("app/Sonderlane.db"));
  ASSERT_TRUE(Library().Open(AllGroups()));
  EXPECT_TRUE(fs::exists(dir_.file("app/Sonderlane.db")));
  Library().Close();

  testsupport::WriteFileBytes(dir_.file("app/installed.txt"), "");
  EXPECT_EQ(ResolveLibraryDbPath(), dir_.file("config/Sonderlane/Sonderlane.db"));
  EXPECT_TRUE(fs::is_directory(dir_.file("config/Sonderlane")));
  ASSERT_TRUE(Library().Open(AllGroups()));
  EXPECT_TRUE(fs::exists(dir_.file("config/Sonderlane/Sonderlane.db")));

  SetExecutableDirForTesting("");
  if (old_config)
    ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(LibraryDbTest, OlderFileGainsTheNewColumnsAndKeepsItsRows) {
  ASSERT_TRUE(Rows(db(), kOlderLayout).empty());

  for (int start = 0; start < 2; ++start) {  // the second start finds every column in place
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_TRUE(Library().Open(db(), AllGroups()));
    EXPECT_DOUBLE_EQ(playback::LoadPosition("/m/long.mp3"), 754.5);
    ASSERT_EQ(bookmarks::ListBookmarks().size(), 1u);
    auto favorites = radio::ListRadioFavorites();
    EXPECT_EQ(Names(favorites), (std::vector<std::string>{"Alpha", "zeta"}));
    for (const auto& f : favorites) EXPECT_EQ(f.sort_order, 0);
    auto subs = podcasts::ListPodcastSubscriptions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].image_url, "");  // NULL reads as empty
    EXPECT_EQ(subs[0].sort_order, 0);
    auto events = scheduler::ListScheduledEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "Old");
    EXPECT_EQ(events[0].action, 2);
    EXPECT_EQ(events[0].last_run, 1600000000);
    EXPECT_EQ(events[0].duration, 0);
    EXPECT_EQ(events[0].stop_action, 0);
    bookmarks::AddSongHistory("First title");  // the history table is new
    Library().Close();
  }
  EXPECT_EQ(One(db(), "SELECT duration || ',' || stop_action FROM scheduled_events;"), "0,0");
  EXPECT_EQ(One(db(), "SELECT count(*) FROM song_history;"), "1");
}

// ---- The statement interface and how groups come up ----

// A group of the test's own: a table, a column added later, and statements on it.
constexpr const char* kCreateNotes =
    "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT, "
    "count INTEGER, big INTEGER, ratio REAL);";
constexpr const char* kAddNotesTag = "ALTER TABLE notes ADD COLUMN tag TEXT DEFAULT 'none';";
constexpr const char* kCreateBroken = "CREATE TABLE IF NOT EXISTS broken (;";
constexpr const char* kCreateLater = "CREATE TABLE IF NOT EXISTS later (x);";
constexpr const char* kAddNote = "INSERT INTO notes (body, count, big, ratio) VALUES (?, ?, ?, ?);";
constexpr const char* kReadNote = "SELECT body, count, big, ratio, tag FROM notes WHERE id = ?;";
constexpr const char* kReadElsewhere = "SELECT x FROM elsewhere;";
constexpr const char* kAddNoteWithId = "INSERT INTO notes (id) VALUES (?);";

TEST_F(LibraryDbTest, GroupsComeUpInOrderAndStatementsBindAndRead) {
  using librarydb::StepResult;
  testsupport::LogCapture log;
  const librarydb::TableGroups groups = {
      {"notes", {kCreateNotes}, {kAddNotesTag}},
      {"broken", {kCreateBroken}, {}},            // fails; the groups after it still come up
      {"later", {kCreateLater}, {kAddNotesTag}},  // a column already there: fails harmlessly
  };
  ASSERT_TRUE(Library().Open(db(), groups));
  EXPECT_EQ(Rows(db(),
                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                 "'sqlite_%' ORDER BY rootpage;"),
            (std::vector<std::string>{"notes", "later"}));
  EXPECT_TRUE(HasColumn(db(), "notes", "tag"));

  const std::string text("a\0b \xC3\xA9", 6);  // an embedded NUL and UTF-8, kept whole
  for (int use = 0; use < 2; ++use) {          // the second use is the cached statement
    librarydb::Statement add(Library(), kAddNote);
    ASSERT_TRUE(add.ok());
    EXPECT_TRUE(add.Bind(1, text).Bind(2, -7).Bind(3, int64_t{1} << 40).Bind(4, 0.25).Run());
    EXPECT_EQ(Library().LastInsertId(), use + 1);
  }
  Rows(db(), "INSERT INTO notes (id) VALUES (3);");  // another connection's row, body NULL
  auto read_note = [](int64_t id) {
    librarydb::Statement read(Library(), kReadNote);
    std::string row;
    if (read.Bind(1, id).Step() != StepResult::Row) return std::string("no row");
    row = read.Text(0) + "|" + std::to_string(read.Int(1)) + "|" + std::to_string(read.Int64(2)) +
          "|" + std::to_string(read.Double(3)) + "|" + read.Text(4);
    return read.Step() == StepResult::Done ? row : "more rows";
  };
  EXPECT_EQ(read_note(2), text + "|-7|1099511627776|0.250000|none");
  EXPECT_EQ(read_note(3), "|0|0|0.000000|none");  // NULL reads as empty or 0
  EXPECT_EQ(read_note(4), "no row");
  {
    librarydb::Statement taken(Library(), kAddNoteWithId);
    EXPECT_FALSE(taken.Bind(1, 2).Run());
  }

  {
    // A statement on a table that is not there is not kept: it works once the table exists.
    librarydb::Statement missing(Library(), kReadElsewhere);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.Bind(1, 5).Step(), StepResult::Failed);
    EXPECT_EQ(missing.Text(0), "");
  }
  Rows(db(), "CREATE TABLE elsewhere (x); INSERT INTO elsewhere VALUES (9);");
  {
    librarydb::Statement found(Library(), kReadElsewhere);
    ASSERT_EQ(found.Step(), StepResult::Row);
    EXPECT_EQ(found.Int(0), 9);
  }

  // Closed, every statement fails; opened again, the kept statements were let go with the old
  // connection and are prepared afresh.
  Library().Close();
  {
    librarydb::Statement add(Library(), kAddNote);
    EXPECT_FALSE(add.ok());
    EXPECT_FALSE(add.Bind(1, text).Run());
  }
  EXPECT_EQ(Library().LastInsertId(), 0);
  ASSERT_TRUE(Library().Open(db(), groups));
  EXPECT_EQ(read_note(1), text + "|-7|1099511627776|0.250000|none");

  // The log: the group that failed and why, the statement that failed as it ran, the one that
  // did not prepare, each in SQLite's words. Not the harmless added column, nor the statements
  // while closed; no bound value (the text above) ever.
  EXPECT_EQ(log.Find({"[DB]"}),
            "[DB] Library database: table group \"broken\": \"CREATE TABLE IF NOT EXISTS broken "
            "(;\" failed: near \";\": syntax error (code 1)\n"
            "[DB] Library database: \"INSERT INTO notes (id) VALUES (?);\" failed: UNIQUE "
            "constraint failed: notes.id (code 19)\n"
            "[DB] Library database: cannot prepare \"SELECT x FROM elsewhere;\": no such table: "
            "elsewhere\n"
            "[DB] Library database: table group \"broken\": \"CREATE TABLE IF NOT EXISTS broken "
            "(;\" failed: near \";\": syntax error (code 1)");
}

// The statements the program ran to create a new file before each subsystem owned its table
// group (in that order, as written), then a row in every table: the layout of the users' files.
constexpr const char* kCurrentLayout =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  "
    "last_updated INTEGER);"
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT "
    "NULL,  position REAL NOT NULL,  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name "
    "TEXT NOT NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
    "name TEXT NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name "
    "TEXT NOT NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT "
    "NULL,  radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type "
    "INTEGER DEFAULT 0,  enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration "
    "INTEGER DEFAULT 0,  stop_action INTEGER DEFAULT 0);"
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;"
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;"
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT "
    "NULL, timestamp INTEGER NOT NULL);"
    "INSERT INTO file_positions VALUES ('/m/long.mp3', 754.5, 1600000000);"
    "INSERT INTO bookmarks (path, position, created) VALUES ('/m/long.mp3', 61.5, 1600000001);"
    "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES ('zeta', 'http://z', 1, "
    "2), ('Alpha', 'http://a', 2, 1);"
    "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "
    "VALUES ('Pod', 'http://p/feed', 'http://p/i.png', 5, 0);"
    "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
    "scheduled_time, repeat_type, enabled, last_run, duration, stop_action) VALUES ('News', 1, 1, "
    "'http://z', 1, 1600000100, 3, 0, 1600000000, 30, 2);"
    "INSERT INTO song_history (title, timestamp) VALUES ('Band - Song', 1600000200);";

// What opening may never change: every table, index and column as SQLite stores them.
constexpr const char* kSchema =
    "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name;";

TEST_F(LibraryDbTest, FileOfTheCurrentLayoutOpensUnchangedAndReadsBack) {
  ASSERT_EQ(Rows(db(), kCurrentLayout), (std::vector<std::string>{"wal"}));
  const auto schema = Rows(db(), kSchema), rows = Dump(db());
  ASSERT_EQ(schema.size(), 9u);  // six tables, sqlite_sequence, two automatic indexes
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  EXPECT_EQ(Rows(db(), kSchema), schema);
  EXPECT_EQ(Dump(db()), rows);

  EXPECT_EQ(playback::LoadPosition("/m/long.mp3"), 754.5);
  const auto marks = bookmarks::ListBookmarks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].path, "/m/long.mp3");
  EXPECT_EQ(marks[0].position, 61.5);
  EXPECT_EQ(marks[0].created, 1600000001);
  EXPECT_EQ(marks[0].display, "long.mp3 @ 1:01");
  const auto favorites = radio::ListRadioFavorites();
  EXPECT_EQ(Names(favorites), (std::vector<std::string>{"Alpha", "zeta"}));  // the user's order
  ASSERT_EQ(favorites.size(), 2u);
  EXPECT_EQ(favorites[1].url, "http://z");
  EXPECT_EQ(favorites[1].created, 1);
  EXPECT_EQ(favorites[1].sort_order, 2);
  const auto subs = podcasts::ListPodcastSubscriptions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].name + "|" + subs[0].feed_url + "|" + subs[0].image_url,
            "Pod|http://p/feed|http://p/i.png");
  EXPECT_EQ(subs[0].last_updated, 5);
  const auto events = scheduler::ListScheduledEvents();
  ASSERT_EQ(events.size(), 1u);
  const ScheduledEvent& e = events[0];
  EXPECT_EQ(e.name + "|" + e.source_path, "News|http://z");
  EXPECT_EQ((std::vector<int64_t>{e.action, e.source_type, e.radio_station_id, e.scheduled_time,
                                  e.repeat_type, e.enabled, e.last_run, e.duration, e.stop_action}),
            (std::vector<int64_t>{1, 1, 1, 1600000100, 3, 0, 1600000000, 30, 2}));
  const auto history = bookmarks::ListSongHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].title, "Band - Song");
  EXPECT_EQ(history[0].timestamp, 1600000200);
  Library().Close();

  // A file made new today has the same layout, table for table and column for column.
  const std::string fresh = dir_.file("fresh.db");
  ASSERT_TRUE(Library().Open(fresh, AllGroups()));
  EXPECT_EQ(Rows(fresh, kSchema), schema);
}

// ---- Without a database ----

void ExpectEveryOperationFailsQuietly() {
  EXPECT_FALSE(playback::SavePosition("/a.mp3", 5));
  EXPECT_EQ(playback::LoadPosition("/a.mp3"), 0.0);
  EXPECT_EQ(bookmarks::AddBookmark("/a.mp3", 5), -1);
  EXPECT_FALSE(bookmarks::DeleteBookmark(1));
  EXPECT_TRUE(bookmarks::ListBookmarks().empty());
  EXPECT_EQ(radio::AddRadioFavorite("n", "u"), -1);
  EXPECT_FALSE(radio::UpdateRadioFavorite(1, "n", "u"));
  EXPECT_FALSE(radio::DeleteRadioFavorite(1));
  EXPECT_TRUE(radio::ListRadioFavorites().empty());
  EXPECT_FALSE(radio::SaveRadioFavoriteOrder({RadioFavorite{}}));
  EXPECT_FALSE(radio::ResetRadioFavoriteOrder());
  EXPECT_EQ(podcasts::AddPodcastSubscription("n", "u", ""), -1);
  EXPECT_FALSE(podcasts::DeletePodcastSubscription(1));
  EXPECT_FALSE(podcasts::TouchPodcastSubscription(1));
  EXPECT_TRUE(podcasts::ListPodcastSubscriptions().empty());
  EXPECT_FALSE(podcasts::SavePodcastSubscriptionOrder({PodcastSubscription{}}));
  EXPECT_FALSE(podcasts::ResetPodcastSubscriptionOrder());
  EXPECT_EQ(scheduler::AddScheduledEvent(Event("x", 1)), -1);
  EXPECT_FALSE(scheduler::UpdateScheduledEvent(Event("x", 1)));
  EXPECT_FALSE(scheduler::DeleteScheduledEvent(1));
  EXPECT_FALSE(scheduler::SetScheduledEventEnabled(1, true));
  EXPECT_FALSE(scheduler::SetScheduledEventLastRun(1, 1));
  EXPECT_FALSE(scheduler::SetScheduledEventTime(1, 1));
  EXPECT_TRUE(scheduler::ListScheduledEvents().empty());
  EXPECT_TRUE(scheduler::ListDueScheduledEvents().empty());
  bookmarks::AddSongHistory("t");
  EXPECT_TRUE(bookmarks::ListSongHistory().empty());
  bookmarks::ClearSongHistory();
}

// Quietly to the user: the log has why the file did not open, once, and nothing per operation.
TEST_F(LibraryDbTest, WithoutADatabaseEveryOperationFailsQuietly) {
  testsupport::LogCapture log;
  ExpectEveryOperationFailsQuietly();  // never opened
  EXPECT_FALSE(Library().Open(dir_.file("missing/folder/Sonderlane.db"), AllGroups()));
  EXPECT_FALSE(Library().Open(dir_.path().string(), AllGroups()));  // a folder
  EXPECT_FALSE(Library().IsOpen());
  ExpectEveryOperationFailsQuietly();
  EXPECT_FALSE(fs::exists(dir_.file("missing")));
  EXPECT_EQ(log.Find({"[DB]"}),
            "[DB] Library database " + dir_.file("missing/folder/Sonderlane.db") +
                ": did not open: unable to open database file (code 14)\n"
                "[DB] Library database " +
                dir_.path().string() + ": did not open: unable to open database file (code 14)");
}

TEST_F(LibraryDbTest, FileThatIsNoDatabaseIsLeftAsItWas) {
  std::mt19937 rng(7);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::vector<std::pair<const char*, std::string>> files = {
      {"text", "[Playback]\nVolume=80\n"},
      {"random bytes", noise},
      {"a lone header", std::string("SQLite format 3\0", 16)},
      {"a header, then noise", std::string("SQLite format 3\0", 16) + noise},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    testsupport::LogCapture log;
    testsupport::WriteFileBytes(db(), bytes);
    EXPECT_FALSE(Library().Open(db(), AllGroups()));
    EXPECT_EQ(log.Find({"[DB]"}), "[DB] Library database " + db() +
                                      ": cannot be read: file is not a database (code 26)");
    ExpectEveryOperationFailsQuietly();
    EXPECT_EQ(Slurp(db()), bytes);
    EXPECT_FALSE(fs::exists(db() + "-wal"));
    EXPECT_FALSE(fs::exists(db() + "-shm"));
    EXPECT_FALSE(fs::exists(db() + "-journal"));
  }
}

TEST_F(LibraryDbTest, DamagedPagesGiveFailuresNotCrashes) {
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  for (int i = 0; i < 300; ++i) {
    playback::SavePosition("/m/" + std::to_string(i) + std::string(200, 'x'), i);
    radio::AddRadioFavorite("Station " + std::to_string(i),
                            "http://127.0.0.1/" + std::to_string(i));
  }
  Library().Close();
  const std::string good = Slurp(db());
  ASSERT_GT(good.size(), 8u * 4096);
  std::mt19937 rng(11);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bad = good;
    // Scribble over a few pages past the first (the first holds the schema).
    for (int k = 0; k < 3; ++k) {
      const std::size_t at = 4096 + rng() % (bad.size() - 4096 - 512);
      for (int j = 0; j < 512; ++j) bad[at + j] = static_cast<char>(rng());
    }
    testsupport::WriteFileBytes(db(), bad);
    if (Library().Open(db(), AllGroups())) {
      playback::LoadPosition("/m/7" + std::string(200, 'x'));
      radio::ListRadioFavorites();
      playback::SavePosition("/m/new", 1);
      radio::AddRadioFavorite("New", "http://127.0.0.1/new");
      scheduler::ListScheduledEvents();
      Library().Close();
    }
  }
}

// ---- Files we may not write, and other processes ----

TEST_F(LibraryDbTest, ReadOnlyFileReadsFailsWritesAndLeavesNothingBehind) {
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  playback::SavePosition("/m/long.mp3", 754.5);
  radio::AddRadioFavorite("Jazz", "http://127.0.0.1/jazz");
  bookmarks::AddSongHistory("Song");
  Library().Close();
  // The folder and file belong to the user who runs the player below.
  if (::geteuid() == 0) {
    struct passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    ASSERT_EQ(::chown(dir_.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chown(db().c_str(), uid, gid), 0);
  }
  ASSERT_EQ(::chmod(db().c_str(), 0444), 0);
  const std::string before = Slurp(db());

  const int result = RunInChild(
      [&] {
        if (::access(db().c_str(), W_OK) == 0) return 99;  // modes are not in force here
        setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);  // the log beside the file
        LogStart();
        if (!Library().Open(db(), AllGroups())) return 1;
        if (playback::LoadPosition("/m/long.mp3") != 754.5) return 2;
        if (radio::ListRadioFavorites().size() != 1) return 3;
        if (bookmarks::ListSongHistory().size() != 1) return 4;
        if (playback::SavePosition("/m/long.mp3", 1.0)) return 5;
        if (bookmarks::AddBookmark("/m/long.mp3", 1.0) != -1) return 6;
        if (radio::UpdateRadioFavorite(1, "x", "y")) return 7;
        if (radio::ResetRadioFavoriteOrder()) return 8;
        bookmarks::AddSongHistory("Another");
        if (bookmarks::ListSongHistory().size() != 1) return 9;
        if (playback::LoadPosition("/m/long.mp3") != 754.5) return 10;
        Library().Close();
        return 0;
      },
      /*as_nobody=*/true);
  if (result == 99 || result < 0) GTEST_SKIP() << "file modes cannot be tried as this user here";
  EXPECT_EQ(result, 0) << "the check that failed, in the child's order";
  // The log says at the start why the saves will fail, then each failed save in SQLite's words.
  const std::string logged = Slurp(dir_.file("Sonderlane/sonderlane.log"));
  EXPECT_NE(logged.find("[DB] Library database " + db() +
                        ": opened read-only (the file or its folder may not be written)\r\n"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("[DB] Library database: \"INSERT OR REPLACE INTO file_positions (path, "
                        "position, last_...\" failed: attempt to write a readonly database "
                        "(code 8)\r\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("Another"), std::string::npos) << "no bound value is logged";
  EXPECT_EQ(Slurp(db()), before);
  for (const char* extra : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(fs::exists(db() + extra)) << extra;

  // Given write access back, the user's next start writes as before.
  ASSERT_EQ(::chmod(db().c_str(), 0644), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  if (!Library().Open(db(), AllGroups())) return 1;
                  if (!playback::SavePosition("/m/long.mp3", 800.0)) return 2;
                  Library().Close();
                  return 0;
                },
                true),
            0);
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  EXPECT_EQ(playback::LoadPosition("/m/long.mp3"), 800.0);
}

// A second process holding an exclusive transaction for longer than the busy timeout: with the
// file in WAL mode (as the program leaves it) reads go on and each write fails after about
// 5 s; with a file in the old rollback mode nothing can be read and Open fails after about 5 s;
// an older file that needs new columns opens after one wait, without them until the next
// start. Nothing is lost either way. The three cases run at the same time.
TEST_F(LibraryDbTest, FileLockedByAnotherProcessWaitsThenFails) {
  const std::string rollback = dir_.file("rollback.db"), older = dir_.file("older.db");
  ASSERT_TRUE(Rows(older, std::string("PRAGMA journal_mode=WAL;") + kOlderLayout).size() == 1);
  for (const std::string& path : {db(), rollback}) {
    ASSERT_TRUE(Library().Open(path, AllGroups()));
    playback::SavePosition("/m/long.mp3", 754.5);
    radio::AddRadioFavorite("Jazz", "http://127.0.0.1/jazz");
    radio::AddRadioFavorite("Blues", "http://127.0.0.1/blues");
    bookmarks::AddBookmark("/m/long.mp3", 60);
    Library().Close();
  }
  ASSERT_EQ(One(rollback, "PRAGMA journal_mode=DELETE;"), "delete");
  const auto wal_rows = Dump(db()), rollback_rows = Dump(rollback), older_rows = Dump(older);
  ASSERT_GT(wal_rows.size(), 8u);

  Locker wal_lock(db()), rollback_lock(rollback), older_lock(older);
  ASSERT_TRUE(wal_lock.locked());
  ASSERT_TRUE(rollback_lock.locked());
  ASSERT_TRUE(older_lock.locked());

  // The rollback-mode file, in a second process at the same time as the WAL file here.
  const pid_t rollback_case = StartChild([&] {
    const auto t0 = Clock::now();
    if (Library().Open(rollback, AllGroups())) return 1;
    const double waited = SecondsSince(t0);
    return waited >= 4.5 && waited < 8.0 ? 0 : 2;
  });
  const pid_t older_case = StartChild([&] {
    const auto t0 = Clock::now();
    if (!Library().Open(older, AllGroups())) return 1;
    const double waited = SecondsSince(t0);
    if (waited < 4.5 || waited >= 8.0) return 2;
    return playback::LoadPosition("/m/long.mp3") == 754.5 ? 0 : 3;
  });

  auto t0 = Clock::now();
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  EXPECT_LT(SecondsSince(t0), 2.0);  // opening a current file waits for no lock
  EXPECT_EQ(playback::LoadPosition("/m/long.mp3"), 754.5);
  EXPECT_EQ(radio::ListRadioFavorites().size(), 2u);
  t0 = Clock::now();
  EXPECT_EQ(bookmarks::AddBookmark("/m/long.mp3", 90), -1);
  const double waited = SecondsSince(t0);
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 8.0);
  EXPECT_EQ(WaitChild(rollback_case), 0)
      << "1: opened a locked rollback-mode file; 2: waited too short or too long";

  EXPECT_EQ(WaitChild(older_case), 0)
      << "1: did not open; 2: waited too short or too long; 3: could not read";

  wal_lock.Release();
  rollback_lock.Release();
  older_lock.Release();
  EXPECT_EQ(Dump(db()), wal_rows);
  EXPECT_EQ(Dump(rollback), rollback_rows);
  EXPECT_EQ(Dump(older), older_rows);
  // Once the other process is gone, writing works again on the same connection.
  EXPECT_GT(bookmarks::AddBookmark("/m/long.mp3", 90), 0);
  Library().Close();
  ASSERT_TRUE(Library().Open(rollback, AllGroups()));
  EXPECT_EQ(bookmarks::ListBookmarks().size(), 1u);
  Library().Close();
  ASSERT_TRUE(Library().Open(older, AllGroups()));
  EXPECT_TRUE(HasColumn(older, "radio_favorites", "sort_order"));
  EXPECT_EQ(scheduler::ListScheduledEvents().size(), 1u);
}

// The process is killed at random moments while it saves positions: the file stays sound and
// every save that had returned is there.
TEST_F(LibraryDbTest, KilledWhileSavingKeepsEverySavedPosition) {
  ASSERT_TRUE(Library().Open(db(), AllGroups()));
  Library().Close();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 6000);
  const int kRounds = 32;
  std::size_t total_saved = 0;
  for (int round = 0; round < kRounds; ++round) {
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(saved[0]);
      if (!Library().Open(db(), AllGroups())) ::_exit(2);
      for (int32_t key = (round + 1) * 1'000'000;; ++key) {
        if (playback::SavePosition("/music/" + std::to_string(key) + ".mp3", key + 0.25))
          (void)!::write(saved[1], &key, sizeof key);
      }
    }
    ::close(saved[1]);
    struct pollfd pfd = {saved[0], POLLIN, 0};
    const bool started = ::poll(&pfd, 1, 20000) == 1;
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::vector<int32_t> keys;
    int32_t key;
    while (::read(saved[0], &key, sizeof key) == static_cast<ssize_t>(sizeof key))
      keys.push_back(key);
    ::close(saved[0]);
    ASSERT_TRUE(started) << "round " << round << ": the child saved nothing";

    ASSERT_EQ(One(db(), "PRAGMA integrity_check;"), "ok") << "round " << round;
    ASSERT_TRUE(Library().Open(db(), AllGroups()));
    for (int32_t k : keys)
      ASSERT_EQ(playback::LoadPosition("/music/" + std::to_string(k) + ".mp3"), k + 0.25)
          << "round " << round << ", key " << k;
    Library().Close();
    total_saved += keys.size();
  }
  std::printf("[ info ] %d kills, %zu positions reported saved, all present\n", kRounds,
              total_saved);
}

}  // namespace

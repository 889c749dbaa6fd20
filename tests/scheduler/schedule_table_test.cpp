// The scheduled events' table group on a real database file: every field round trips, an update
// keeps the last run, the due set, and the list line in local time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "library_test_db.h"
#include "schedule_table.h"

using testsupport::g_now;
using testsupport::One;
using testsupport::Rows;

namespace scheduler {
namespace {

// Opens the test database with only the scheduled events group registered.
class ScheduleTableTest : public testsupport::LibraryDbTest {
 protected:
  ScheduleTableTest() : LibraryDbTest({ScheduleTableGroup()}) {}
};

// Builds an event with a name, a time and an enabled flag; source_path is derived from the name,
// and every other field keeps its default.
ScheduledEvent Event(const std::string& name, int64_t when, bool enabled = true) {
  ScheduledEvent e;
  e.name = name;
  e.source_path = "/music/" + name + ".mp3";
  e.scheduled_time = when;
  e.enabled = enabled;
  return e;
}

TEST_F(ScheduleTableTest, ScheduledEventsRoundTripAndUpdateKeepsLastRun) {
  ASSERT_TRUE(OpenDb());
  ScheduledEvent e = Event("Morning", 1'800'000'000);
  e.action = 2;
  e.source_type = 1;
  e.source_path = "http://127.0.0.1/radio";
  e.radio_station_id = 7;
  e.repeat_type = 3;
  e.duration = 15;
  e.stop_action = 2;
  // A successful add returns the new row's id, which is positive.
  e.id = AddScheduledEvent(e);
  ASSERT_GT(e.id, 0);
  // A later add gets a larger id, even though it is scheduled earlier and disabled.
  EXPECT_GT(AddScheduledEvent(Event("Earlier", 1'750'000'000, false)), e.id);
  EXPECT_TRUE(SetScheduledEventLastRun(e.id, 1'700'000'123));

  e.name = "Morning news";
  e.scheduled_time = 1'800'086'400;
  // The update writes the name and time. The last run set just before must survive it, as checked
  // below.
  EXPECT_TRUE(UpdateScheduledEvent(e));
  auto list = ListScheduledEvents();
  ASSERT_EQ(list.size(), 2u);
  // The list is ordered by scheduled_time, so 1'750'000'000 comes before 1'800'086'400.
  EXPECT_EQ(list[0].name, "Earlier");  // earliest first
  EXPECT_FALSE(list[0].enabled);
  const ScheduledEvent& got = list[1];
  EXPECT_EQ(got.id, e.id);
  EXPECT_EQ(got.name, "Morning news");
  EXPECT_EQ(got.action, 2);
  EXPECT_EQ(got.source_type, 1);
  EXPECT_EQ(got.source_path, "http://127.0.0.1/radio");
  EXPECT_EQ(got.radio_station_id, 7);
  EXPECT_EQ(got.scheduled_time, 1'800'086'400);
  EXPECT_EQ(got.repeat_type, 3);
  EXPECT_TRUE(got.enabled);
  EXPECT_EQ(got.last_run, 1'700'000'123);  // kept by the update
  EXPECT_EQ(got.duration, 15);
  EXPECT_EQ(got.stop_action, 2);
  // Rows from ListScheduledEvents come with their display line filled in.
  EXPECT_FALSE(got.display.empty());

  EXPECT_TRUE(SetScheduledEventTime(e.id, 1'900'000'000));
  EXPECT_TRUE(SetScheduledEventEnabled(e.id, false));
  // Reads the raw columns to show that the setters store plain integers, with disabled stored as
  // 0.
  EXPECT_EQ(One(db(), "SELECT scheduled_time || ',' || enabled FROM scheduled_events WHERE id = " +
                          std::to_string(e.id)),
            "1900000000,0");
  // Any non-zero stored value reads as enabled.
  Rows(db(), "UPDATE scheduled_events SET enabled = 5 WHERE id = " + std::to_string(e.id));
  // Index 1 is still this event, because its new time is later than the other row's.
  EXPECT_TRUE(ListScheduledEvents()[1].enabled);
  // Deleting leaves only the "Earlier" event.
  EXPECT_TRUE(DeleteScheduledEvent(e.id));
  EXPECT_EQ(ListScheduledEvents().size(), 1u);
}

TEST_F(ScheduleTableTest, DueEventsAreEnabledPastAndNotYetRun) {
  ASSERT_TRUE(OpenDb());
  // g_now is the time the due check compares against; incrementing it below makes the future event
  // due.
  const int64_t now = g_now;
  // An event is due when it is enabled, its time is at or before now, and its last run is earlier
  // than its time. "ran at this time" shows that an equal last run already counts as run.
  struct Case {
    const char* name;
    int64_t when;
    bool enabled;
    int64_t last_run;
    bool due;
  } cases[] = {
      {"exactly now", now, true, 0, true},
      {"an hour ago", now - 3600, true, 0, true},
      {"ran before this time", now - 60, true, now - 86400, true},
      {"ran at this time", now - 60, true, now - 60, false},
      {"ran after this time", now - 60, true, now - 30, false},
      {"disabled", now - 60, false, 0, false},
      {"one second ahead", now + 1, true, 0, false},
  };
  for (const Case& c : cases) {
    const int id = AddScheduledEvent(Event(c.name, c.when, c.enabled));
    ASSERT_GT(id, 0);
    // A last_run of 0 means never run, so nothing is written for it.
    if (c.last_run) {
      ASSERT_TRUE(SetScheduledEventLastRun(id, c.last_run));
    }
  }
  std::vector<std::pair<int64_t, std::string>> expected;  // earliest first
  for (const Case& c : cases)
    if (c.due) expected.emplace_back(c.when, c.name);
  // Sorting by time only, with ties kept in case order, mirrors the earliest-first order of the
  // due list.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<int64_t, std::string>> due;
  for (const auto& e : ListDueScheduledEvents()) {
    due.emplace_back(e.scheduled_time, e.name);
    // Unlike the full list, due rows carry no display line.
    EXPECT_TRUE(e.display.empty());
  }
  EXPECT_EQ(due, expected);

  // Firing moves an event out of the due set.
  const int id = ListDueScheduledEvents()[0].id;
  ASSERT_TRUE(SetScheduledEventLastRun(id, now));
  // Three were due; firing one leaves "exactly now" and "ran before this time".
  EXPECT_EQ(ListDueScheduledEvents().size(), 2u);
  ++g_now;  // a second later the event ahead is due
  // One second later, "one second ahead" is due too.
  EXPECT_EQ(ListDueScheduledEvents().size(), 3u);
}

TEST(ScheduledEventLine, ShowsTheEventInLocalTime) {
  const char* old = std::getenv("TZ");
  // Saves TZ so it can be restored after each case changes it; with no earlier TZ, restoring means
  // unsetting it.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  struct Case {
    const char* tz;
    int action, repeat, duration;
    bool enabled;
    const char* line;
  } cases[] = {
      {"UTC0", 0, 3, 15, true, "[On] Morning news - Play @ 2026-01-05 07:30 (Weekdays) [15 min]"},
      {"CET-1", 1, 5, 0, false, "[Off] Morning news - Record @ 2026-01-05 08:30 (Monthly)"},
      {"UTC0", 2, 0, 1, true, "[On] Morning news - Play+Record @ 2026-01-05 07:30 (Once) [1 min]"},
      {"UTC0", 7, 6, -5, true, "[On] Morning news - Unknown @ 2026-01-05 07:30 (Unknown)"},
      {"UTC0", -1, -1, 0, true, "[On] Morning news - Unknown @ 2026-01-05 07:30 (Unknown)"},
  };
  // tzset after each setenv makes the local-time conversion use the new zone. CET-1 shows 08:30
  // for the same instant.
  for (const Case& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    ScheduledEvent e = Event("Morning news", 1767598200);  // 2026-01-05 07:30 UTC
    e.action = c.action;
    e.repeat_type = c.repeat;
    e.duration = c.duration;
    e.enabled = c.enabled;
    // Actions 0, 1 and 2 read Play, Record and Play+Record; repeats 3, 5 and 0 read Weekdays,
    // Monthly and Once; codes out of range, such as 7, 6 or -1, read Unknown. The duration is
    // shown only when positive, and [Off] marks a disabled event.
    EXPECT_EQ(ScheduledEventDisplayLine(e), c.line);
  }
  // Restores the saved zone, or unsets TZ, then calls tzset so later tests see the original local
  // time.
  if (saved)
    ::setenv("TZ", saved->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace scheduler

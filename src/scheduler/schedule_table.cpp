// The scheduled events' table group: the scheduled_events table, its statements, the due set,
// and the list line of an event.
#include "schedule_table.h"

#include <ctime>

#include "library_db_statement.h"

namespace scheduler {

namespace {

using librarydb::Statement;

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreateScheduledEvents =
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name "
    "TEXT NOT NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT "
    "NULL,  radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type "
    "INTEGER DEFAULT 0,  enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration "
    "INTEGER DEFAULT 0,  stop_action INTEGER DEFAULT 0);";
// Columns later versions added, in this order.
constexpr const char* kAddDuration =
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;";
// Both added columns are also in the create statement, so only tables made before they existed
// need these.
constexpr const char* kAddStopAction =
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;";

// last_run is a literal 0, not a placeholder, so the add binds ten values and a new event counts
// as never run.
constexpr const char* kAddEvent =
    "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
    "scheduled_time, repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, "
    "?, ?, ?, 0, ?, ?);";
// The ten shared values take positions 1 to 10 and the id takes 11. last_run is not in the SET
// list.
constexpr const char* kUpdateEvent =
    "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, "
    "radio_station_id = ?, scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, "
    "stop_action = ? WHERE id = ?;";
constexpr const char* kDeleteEvent = "DELETE FROM scheduled_events WHERE id = ?;";
constexpr const char* kEnableEvent = "UPDATE scheduled_events SET enabled = ? WHERE id = ?;";
constexpr const char* kEventLastRun = "UPDATE scheduled_events SET last_run = ? WHERE id = ?;";
constexpr const char* kEventTime = "UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;";
constexpr const char* kListEvents =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, "
    "repeat_type, enabled, last_run, duration, stop_action FROM scheduled_events ORDER BY "
    "scheduled_time ASC;";
// For example, scheduled 1000, last_run 0 and now 1200 is due. Once last_run is set to 1000 it is
// not, until scheduled_time moves past 1000.
constexpr const char* kListDueEvents =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, "
    "repeat_type, enabled, last_run, duration, stop_action FROM scheduled_events WHERE enabled = 1 "
    "AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY scheduled_time ASC;";

// The ten values an add and an update bind, in their order, from position 1.
void BindEventValues(Statement& st, const ScheduledEvent& e) {
  // These positions match the placeholders of both kAddEvent and kUpdateEvent; enabled is stored
  // as 1 or 0.
  st.Bind(1, e.name)
      .Bind(2, e.action)
      .Bind(3, e.source_type)
      .Bind(4, e.source_path)
      .Bind(5, e.radio_station_id)
      .Bind(6, e.scheduled_time)
      .Bind(7, e.repeat_type)
      .Bind(8, e.enabled ? 1 : 0)
      .Bind(9, e.duration)
      .Bind(10, e.stop_action);
}

// The column indexes follow the SELECT lists of kListEvents and kListDueEvents, which name the
// same twelve columns. display is left empty.
ScheduledEvent ReadEvent(const Statement& st) {
  ScheduledEvent e;
  e.id = st.Int(0);
  e.name = st.Text(1);
  e.action = st.Int(2);
  e.source_type = st.Int(3);
  e.source_path = st.Text(4);
  e.radio_station_id = st.Int(5);
  e.scheduled_time = st.Int64(6);
  e.repeat_type = st.Int(7);
  // Any non-zero stored value reads as enabled.
  e.enabled = st.Int(8) != 0;
  e.last_run = st.Int64(9);
  e.duration = st.Int(10);
  e.stop_action = st.Int(11);
  return e;
}

// Runs a statement that sets one value of the event `id`.
template <typename Value>
bool SetValue(const char* sql, Value value, int id) {
  Statement st(Library(), sql);
  // Each statement run through here takes the value at position 1 and the id at position 2. A
  // statement that failed to prepare returns false without running.
  return st.ok() && st.Bind(1, value).Bind(2, id).Run();
}

const char* ActionWord(int action) {
  switch (action) {
    case 0:
      return "Play";
    case 1:
      return "Record";
    case 2:
      return "Play+Record";
    default:
      // Any action code outside 0..2 shows as "Unknown".
      return "Unknown";
  }
}

const char* RepeatWord(int repeat) {
  static const char* const kWords[] = {"Once",     "Daily",    "Weekly",
                                       "Weekdays", "Weekends", "Monthly"};
  // The range check keeps a negative or too-large repeat code from indexing past the six words.
  return repeat >= 0 && repeat < 6 ? kWords[repeat] : "Unknown";
}

}  // namespace

librarydb::TableGroup ScheduleTableGroup() {
  return {"scheduled events", {kCreateScheduledEvents}, {kAddDuration, kAddStopAction}};
}

int AddScheduledEvent(const ScheduledEvent& event) {
  Statement st(Library(), kAddEvent);
  // When preparing fails, -1 is returned before anything is bound or run.
  if (!st.ok()) return -1;
  BindEventValues(st, event);
  if (!st.Run()) return -1;
  // The id is the connection's last inserted row id, narrowed to int.
  return static_cast<int>(Library().LastInsertId());
}

bool UpdateScheduledEvent(const ScheduledEvent& event) {
  Statement st(Library(), kUpdateEvent);
  if (!st.ok()) return false;
  BindEventValues(st, event);
  return st.Bind(11, event.id).Run();
}

bool DeleteScheduledEvent(int id) {
  Statement st(Library(), kDeleteEvent);
  return st.ok() && st.Bind(1, id).Run();
}

bool SetScheduledEventEnabled(int id, bool enabled) {
  return SetValue(kEnableEvent, enabled ? 1 : 0, id);
}

bool SetScheduledEventLastRun(int id, int64_t time) { return SetValue(kEventLastRun, time, id); }

bool SetScheduledEventTime(int id, int64_t time) { return SetValue(kEventTime, time, id); }

std::vector<ScheduledEvent> ListScheduledEvents() {
  Statement st(Library(), kListEvents);
  if (!st.ok()) return {};
  return librarydb::ReadAll<ScheduledEvent>(st, [](const Statement& s) {
    ScheduledEvent e = ReadEvent(s);
    // The display line is filled only for this listing; the due listing leaves it empty.
    e.display = ScheduledEventDisplayLine(e);
    return e;
  });
}

std::vector<ScheduledEvent> ListDueScheduledEvents() {
  Statement st(Library(), kListDueEvents);
  if (!st.ok()) return {};
  // The current time comes from the library connection and is bound as the upper limit for
  // scheduled_time.
  st.Bind(1, Library().Now());
  return librarydb::ReadAll<ScheduledEvent>(st, ReadEvent);
}

std::string ScheduledEventDisplayLine(const ScheduledEvent& e) {
  // This stays empty when the time cannot be converted, so the line then shows nothing between "@
  // " and " (".
  char when[64] = "";
  const std::time_t t = static_cast<std::time_t>(e.scheduled_time);
  std::tm local{};
  if (::localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);

  std::string line = e.enabled ? "[On] " : "[Off] ";
  line += e.name;
  line += " - ";
  line += ActionWord(e.action);
  line += " @ ";
  line += when;
  line += " (";
  line += RepeatWord(e.repeat_type);
  line += ")";
  // A duration of 0 or less adds no bracket.
  if (e.duration > 0) line += " [" + std::to_string(e.duration) + " min]";
  return line;
}

}  // namespace scheduler

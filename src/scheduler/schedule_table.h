// The scheduled events' table group in the library database: what to play or record, from a
// file or a radio station, when and how often, with the due set the scheduler reads and the line
// its list shows. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_db.h"

namespace scheduler {

struct ScheduledEvent {
  int id = 0;
  std::string name;
  int action = 0;       // 0 play, 1 record, 2 play and record
  int source_type = 0;  // 0 file, 1 radio station
  std::string source_path;
  int radio_station_id = 0;    // radio_favorites id for a station source, else 0
  int64_t scheduled_time = 0;  // next due time, Unix seconds
  int repeat_type = 0;         // 0 once, 1 daily, 2 weekly, 3 weekdays, 4 weekends, 5 monthly
  bool enabled = true;
  int64_t last_run = 0;  // Unix seconds of the last firing, 0 = never
  int duration = 0;      // minutes, 0 = no limit
  int stop_action = 0;   // 0 stop both, 1 playback only, 2 recording only
  std::string display;   // filled by ListScheduledEvents only, see ScheduledEventDisplayLine
};

// The scheduled_events table and the columns older files lack, for the list the application
// opens the database with.
librarydb::TableGroup ScheduleTableGroup();

int AddScheduledEvent(const ScheduledEvent& event);  // new id or -1; last_run starts at 0
// Updates and deletes return true when their statement completed, also when no row has the id.
bool UpdateScheduledEvent(const ScheduledEvent& event);  // by event.id; last_run kept
bool DeleteScheduledEvent(int id);
bool SetScheduledEventEnabled(int id, bool enabled);
bool SetScheduledEventLastRun(int id, int64_t time);
bool SetScheduledEventTime(int id, int64_t time);
// Earliest first, with display lines; empty on failure.
std::vector<ScheduledEvent> ListScheduledEvents();
// Enabled, scheduled_time <= now, last_run < scheduled_time; earliest first, no display.
std::vector<ScheduledEvent> ListDueScheduledEvents();

// The list line of a scheduled event, for example
// "[On] Morning news - Play @ 2026-01-05 07:30 (Weekdays) [15 min]" (local time; the words are
// not translated).
std::string ScheduledEventDisplayLine(const ScheduledEvent& event);

}  // namespace scheduler

// The library database's table groups joined from the subsystems that own them, and opening it.
#include "library_tables.h"

#include "bookmark_table.h"
#include "favorites_table.h"
#include "now_playing.h"
#include "position_table.h"
#include "schedule_table.h"
#include "song_history_table.h"
#include "subscription_table.h"

namespace app {

librarydb::TableGroups LibraryTableGroups() {
  return {
      playback::PositionTableGroup(),  bookmarks::BookmarkTableGroup(),
      radio::FavoritesTableGroup(),    podcasts::SubscriptionTableGroup(),
      scheduler::ScheduleTableGroup(), bookmarks::SongHistoryTableGroup(),
  };
}

bool OpenLibrary() {
  // Stream titles are told from playback, which lies below the song history's subsystem.
  playback::SetStreamTitleListener(bookmarks::AddSongHistory);
  return Library().Open(LibraryTableGroups());
}

}  // namespace app

// The library database's table groups joined from the subsystems that own them, and opening it.
#include "library_tables.h"

#include "bookmark_table.h"
#include "episode_store.h"
#include "favorites_table.h"
#include "leveller.h"
#include "loudness_table.h"
#include "now_playing.h"
#include "playlist.h"
#include "position_table.h"
#include "schedule_table.h"
#include "silence_skip.h"
#include "song_history_table.h"
#include "subscription_table.h"

namespace app {

librarydb::TableGroups LibraryTableGroups() {
  return {
      playback::PositionTableGroup(),  bookmarks::BookmarkTableGroup(),
      radio::FavoritesTableGroup(),    podcasts::SubscriptionTableGroup(),
      scheduler::ScheduleTableGroup(), bookmarks::SongHistoryTableGroup(),
      podcasts::EpisodeTableGroup(),   loudness::LoudnessTableGroup(),
  };
}

bool OpenLibrary() {
  // Stream titles are told from playback, which lies below the song history's subsystem.
  playback::SetStreamTitleListener(bookmarks::AddSongHistory);
  // So are the starts and ends of items, which mark podcast episodes finished.
  playback::SetItemListener(podcasts::NotePlaybackItemEvent);
  // And the sources made to be heard, which loudness levelling gives their gains.
  playback::AddSourceListener(loudness::OnSourceCreated);
  // And skipping silence its stage, on files and on network streams that are not live.
  playback::AddSourceListener(silence::OnSourceCreated, true);
  return Library().Open(LibraryTableGroups());
}

}  // namespace app

// The bookmarks subsystem's command rows.
#include "bookmarks_commands.h"

#include "bookmarks.h"
#include "bookmarks_dialogs.h"
#include "commands.h"

namespace bookmarks {

namespace {

// The handlers ignore the context except its parent window, which owns each modal dialog while it
// runs.
void AddBookmark(const ui::CommandContext&) { AddBookmarkCommand(); }
void ShowBookmarks(const ui::CommandContext& c) { BookmarksDialog(c.parent); }
void ShowSongHistory(const ui::CommandContext& c) { SongHistoryDialog(c.parent); }

}  // namespace

// Each row gives the command id twice, then the handler and any flags; kNeedsMedia lets the
// registry refuse Add Bookmark while nothing is loaded, before AddBookmarkCommand's own check.
ui::CommandRows BookmarkCommands() {
  return {
      {cmd::kAddBookmark, cmd::kAddBookmark, AddBookmark, ui::kNeedsMedia},
      {cmd::kBookmarks, cmd::kBookmarks, ShowBookmarks},
      {cmd::kSongHistory, cmd::kSongHistory, ShowSongHistory, ui::kWhileBusy},
  };
}

}  // namespace bookmarks

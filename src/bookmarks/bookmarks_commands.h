// The bookmarks subsystem's rows of the command registry: adding a bookmark, the Bookmarks and
// Song History dialogs.
#pragma once

#include "command_rows.h"

namespace bookmarks {

ui::CommandRows BookmarkCommands();

}  // namespace bookmarks

// The library database as the application opens it: every subsystem's table group joined in
// one list, and the links between subsystems that its tables need. UI thread only.
#pragma once

#include "library_db.h"

namespace app {

// Positions, bookmarks, radio favorites, podcast subscriptions, scheduled events, song history:
// the order opening brings them up to date. A new subsystem adds its group at the end.
librarydb::TableGroups LibraryTableGroups();

// Opens the database at its location with every group and lets the song history take the titles
// internet streams announce. False when it cannot be opened: the player runs on without it,
// nothing is remembered and the lists stay empty.
bool OpenLibrary();

}  // namespace app

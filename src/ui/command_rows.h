// The rows of the command registry. Every menu item, key, hotkey and posted command arrives as a
// command id (commands.h); each subsystem exports the rows of the ids it carries out, and the
// application joins them and dispatches. An id with no row is a feature not built yet.
#pragma once

#include <vector>

class wxWindow;

namespace ui {

// What a handler is given.
struct CommandContext {
  int id = 0;                  // the command id, for rows that cover a range
  long lparam = 0;             // a posted command's parameter (the next-track command: 1 = paused)
  wxWindow* parent = nullptr;  // the window dialogs, menus and message boxes belong to
};

using CommandHandler = void (*)(const CommandContext&);

// Preconditions the dispatcher checks before a handler runs; a command that cannot act says why.
enum CommandFlags : unsigned {
  kNoFlags = 0,
  kNeedsMedia = 1u << 0,      // refused with "Nothing playing" while nothing is loaded
  kNeedsVideo = 1u << 1,      // refused with "No video playing" unless a video is loaded
  kNeedsVideoArea = 1u << 2,  // refused with "No video playing" unless the video area shows
  kWhileBusy = 1u << 3,       // runs while the playlist is starting an item; others wait for it
};

struct CommandRow {
  int first = 0;  // the ids first..last
  int last = 0;
  CommandHandler handler = nullptr;
  unsigned flags = kNoFlags;
};

using CommandRows = std::vector<CommandRow>;

}  // namespace ui

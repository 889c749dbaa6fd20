// The command registry: every subsystem's rows joined into one table, and the dispatcher that
// runs a command id. An id without a row is a feature not built yet and says so; a command whose
// precondition fails (nothing playing, no video) says why; a command that would change what plays
// while the playlist is starting an item waits until it is done. UI thread only.
#pragma once

#include <deque>

#include "command_rows.h"

namespace app {

// Every row of every subsystem, in the order they were joined.
const ui::CommandRows& CommandTable();
// The row of `id`, or null when no subsystem carries it out.
const ui::CommandRow* FindCommand(int id);

enum class CommandOutcome {
  Ran,           // the handler ran
  NotAvailable,  // no row: "This feature is not available yet." was spoken
  Refused,       // a precondition failed and the reason was spoken
  Waiting,       // queued until the playlist has started its item (RunWaitingCommands)
};

// Runs `context.id`.
CommandOutcome DispatchCommand(const ui::CommandContext& context);

// Runs the commands that waited for the playlist, oldest first, once it is no longer starting an
// item; true when one ran. The main window calls it when it is idle.
bool RunWaitingCommands();
// Tests: forgets waiting commands.
void ResetCommandRegistryForTesting();

}  // namespace app

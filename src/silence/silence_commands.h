// Skipping silence's command rows: Ctrl+Shift+K switches it, Ctrl+Shift+G says the time saved.
#pragma once

#include "command_rows.h"

namespace silence {

ui::CommandRows SilenceCommands();

}  // namespace silence

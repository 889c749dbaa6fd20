// Loudness levelling's command row: Ctrl+Shift+L switches it.
#pragma once

#include "command_rows.h"

namespace loudness {

ui::CommandRows LoudnessCommands();

}  // namespace loudness

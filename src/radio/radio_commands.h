// The radio subsystem's rows of the command registry: the Internet Radio dialog (Ctrl+R) and
// adding the stream now playing to the favorites (Ctrl+D).
#pragma once

#include "command_rows.h"

namespace radio {

ui::CommandRows RadioCommands();

}  // namespace radio

// The presets' command rows: the P key's menu and the menu's load, delete and save commands.
#pragma once

#include "command_rows.h"

namespace presets {

ui::CommandRows PresetCommands();

}  // namespace presets

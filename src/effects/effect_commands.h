// The effects' command rows: the keys that switch the DSP effects (Ctrl+5 .. Ctrl+0) and mono
// (Ctrl+Shift+M).
#pragma once

#include "command_rows.h"

namespace effects {

ui::CommandRows EffectCommands();

}  // namespace effects

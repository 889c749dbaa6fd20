// The video subsystem's rows of the command registry: full screen, subtitles, audio tracks, the
// aspect ratio and screenshots. They act only on a loaded video; with none they say so.
#pragma once

#include "command_rows.h"

namespace video {

ui::CommandRows VideoCommands();

}  // namespace video

// The YouTube subsystem's rows of the command registry: the YouTube window (Ctrl+Y) and the
// Help menu's check of yt-dlp.
#pragma once

#include "command_rows.h"

namespace youtube {

ui::CommandRows YouTubeCommands();

}  // namespace youtube

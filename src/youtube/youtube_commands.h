// The YouTube subsystem's rows of the command registry: the YouTube window (Ctrl+Y), the
// Help menu's check of yt-dlp and emptying of the cache, and the downloads' progress said
// (Ctrl+Shift+Y).
#pragma once

#include "command_rows.h"

namespace youtube {

ui::CommandRows YouTubeCommands();

}  // namespace youtube

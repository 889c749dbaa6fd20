// The YouTube subsystem's rows of the command registry. For now the Help menu's check of yt-dlp;
// the YouTube window, the cache and its commands come with the YouTube player.
#pragma once

#include "command_rows.h"

namespace youtube {

ui::CommandRows YouTubeCommands();

}  // namespace youtube

// The podcasts subsystem's rows of the command registry: the Podcasts dialog (Ctrl+Shift+P).
#pragma once

#include "command_rows.h"

namespace podcasts {

ui::CommandRows PodcastCommands();

}  // namespace podcasts

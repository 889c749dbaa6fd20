// The application's own rows of the command registry: leaving the program, the readme, and
// bringing the window back from the tray.
#pragma once

#include "command_rows.h"

namespace app {

ui::CommandRows AppCommands();

// The user's readme (docs/readme.txt beside the program) in the desktop's viewer; a warning box
// owned by `parent` when it is missing or no viewer takes it.
void OpenReadme(wxWindow* parent);

}  // namespace app

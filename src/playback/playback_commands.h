// The playback subsystem's rows of the command registry: opening media, the playlist, transport,
// now-playing information, the stream effects and the output devices.
#pragma once

#include "command_rows.h"

namespace playback {

ui::CommandRows PlaybackCommands();

// Command 237's choice, and the device commands: switches to output device `number` (1 and up),
// saves the settings and says so ("Switched to " and its name, or "Failed to switch audio
// device").
void SwitchDeviceCommand(int number);

// Recent file `index` (0..9) becomes the whole playlist and plays; nothing for an index beyond the list.
void OpenRecentFile(int index);

// Shuffle on or off (H), spoken and saved. The menu's check mark follows the setting.
void ToggleShuffle();

}  // namespace playback

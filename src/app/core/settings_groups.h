// The settings file as the application uses it: every subsystem's settings group joined in one
// list, and the order a file that lacks keys gets them in. UI thread only.
#pragma once

#include "settings_rows.h"

namespace app {

// Playback, effects, app, YouTube, podcasts, recording, video. A new subsystem adds its group at
// the end; its keys then follow those listed in SettingsWriteOrder.
settingsfile::Groups SettingsGroups();

// Where keys go in a file that lacks them: the sections as the file has always had them, and the
// key order of the two sections several groups share ([Playback] and [Advanced]), so a new file
// reads as before the groups were split. Keys added later need no entry here.
settingsfile::WriteOrder SettingsWriteOrder();

// Hands the joined groups and their order to the settings file (UseSettingsGroups); once at
// start-up, before LoadSettings.
void UseAppSettingsGroups();

}  // namespace app

// The main window's menu bar, built in English with the command ids as item ids; the caller
// translates it.
#pragma once

class wxMenu;
class wxMenuBar;

namespace app {

// The id of the greyed "(Empty)" item of Recent Files.
inline constexpr int kRecentEmptyId = 20100;

// The menu bar; `recent` receives the Recent Files submenu, which is rebuilt whenever a menu opens.
wxMenuBar* BuildMainMenuBar(wxMenu*& recent);

}  // namespace app

// Whether a menu has the keyboard: the menu bar opened with F10 or Alt, or a popup menu (the
// device menu, a dialog's context menu). While one is open its keys belong to it, and a window's
// own key table must let them through. UI thread only.
#pragma once

class wxKeyEvent;

namespace ui {

// True while a menu of this program is open and takes the keys.
bool MenuIsOpen();

// For a window's own key handler (a char hook): while a menu is open, lets `event` go on to the
// menu and returns true; the handler then does nothing with it.
bool LeaveKeyToOpenMenu(wxKeyEvent& event);

}  // namespace ui

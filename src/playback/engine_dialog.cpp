// The engine's windows: the Loaded Plugins report and the output-device popup menu.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "audio.h"
#include "commands.h"
#include "engine.h"
#include "playback_commands.h"
#include "playback_dialogs.h"
#include "speech.h"
#include "tr.h"

namespace playback {

void LoadedPluginsBox(wxWindow* parent) {
  wxMessageBox(wxString::FromUTF8(LoadedPluginsReport()), wxString::FromUTF8(Tr("Loaded Plugins")),
               wxOK | wxICON_INFORMATION, parent);
}

void DeviceMenuPopup(wxWindow* parent) {
  wxMenu menu;
  const int current = CurrentOutputDevice();
  audio::DeviceInfo info;
  for (int number = 1; number <= cmd::kDeviceLast - cmd::kDeviceBase && audio::GetDeviceInfo(number, &info);
       ++number) {
    if (!(info.flags & audio::DEVICE_ENABLED)) continue;
    wxMenuItem* item = menu.AppendCheckItem(cmd::kDeviceBase + number, wxString::FromUTF8(info.name));
    item->Check(number == current || (current == -1 && (info.flags & audio::DEVICE_DEFAULT)));
  }
  if (menu.GetMenuItemCount() == 0 || !parent) {
    Speak(Tr("No audio devices found"));
    return;
  }
  // A popup needs its window on screen (the player may be hidden in the tray).
  const bool hidden = !parent->IsShown();
  if (hidden) parent->Show();
  parent->Raise();
  const int chosen = parent->GetPopupMenuSelectionFromUser(menu);
  if (hidden) parent->Hide();
  if (chosen > cmd::kDeviceBase && chosen <= cmd::kDeviceLast) SwitchDeviceCommand(chosen - cmd::kDeviceBase);
}

}  // namespace playback

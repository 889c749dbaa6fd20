// The P key's preset menu and the save dialog (wx).
#pragma once

#include <string>

class wxDialog;
class wxWindow;

namespace presets {

// The popup menu: one item per preset (the first 100) that loads it, a "Delete preset" submenu
// with the same names, and "Save current as new preset..."; "(No presets saved)" greyed when
// there are none. The chosen item is carried out at once (RunPresetCommand).
void ShowPresetMenu(wxWindow* parent);
// A menu command: 7000 + i loads entry i of the list as read now, 7100 + i deletes it, 7200
// opens the save dialog; each result is spoken, a failure too. An index beyond the list does
// nothing.
void RunPresetCommand(int id, wxWindow* parent);

// The save dialog ("Save Effect Preset"), its name field focused; and what OK does with it: the
// name cleaned (CleanPresetName), saved and "Saved preset <name>" spoken.
wxDialog* MakeSavePresetDialog(wxWindow* parent);
void AcceptSavePreset(wxDialog* dialog);
void SavePresetDialog(wxWindow* parent);

}  // namespace presets

// The preset menu and the save dialog.
#include "presets_dialog.h"

#include <wx/wx.h>

#include <algorithm>

#include "commands.h"
#include "dialog_buttons.h"
#include "presets.h"
#include "speech.h"
#include "tr.h"

namespace presets {

namespace {

constexpr int kSaveDialogId = 915;
constexpr int kNameEditId = 916;
constexpr int kMenuNames = 100;  // presets listed in the menu and its submenu

// Where the menu opens: at the mouse when it is over the window, else near its top-left corner.
wxPoint MenuPosition(wxWindow* parent) {
  const wxPoint mouse = parent->ScreenToClient(wxGetMousePosition());
  if (wxRect(parent->GetClientSize()).Contains(mouse)) return mouse;
  return wxPoint(20, 40);
}

}  // namespace

void ShowPresetMenu(wxWindow* parent) {
  if (!parent) return;
  const std::vector<std::string> names = ReadPresetList();
  wxMenu menu;
  if (names.empty()) {
    menu.Append(wxID_ANY, wxString::FromUTF8(Tr("(No presets saved)")))->Enable(false);
    // The arrow keys pass over a greyed item, so a screen reader never reads it: said here.
    Speak(Tr("No presets saved"));
  } else {
    const int shown = std::min<int>(static_cast<int>(names.size()), kMenuNames);
    auto* doomed = new wxMenu;
    for (int i = 0; i < shown; ++i) {
      // '&' would mark an access key: doubled, the name shows as written.
      wxString label = wxString::FromUTF8(names[static_cast<std::size_t>(i)]);
      label.Replace("&", "&&");
      menu.Append(cmd::kPresetLoadFirst + i, label);
      doomed->Append(cmd::kPresetDeleteFirst + i, label);
    }
    menu.AppendSeparator();
    menu.AppendSubMenu(doomed, wxString::FromUTF8(Tr("&Delete preset")));
  }
  menu.AppendSeparator();
  menu.Append(cmd::kPresetSave, wxString::FromUTF8(Tr("&Save current as new preset...")));
  // A popup needs its window on screen (the player may be hidden in the tray).
  const bool hidden = !parent->IsShown();
  if (hidden) parent->Show();
  parent->Raise();
  const int chosen = parent->GetPopupMenuSelectionFromUser(menu, MenuPosition(parent));
  if (hidden) parent->Hide();
  if (chosen != wxID_NONE) RunPresetCommand(chosen, parent);
}

void RunPresetCommand(int id, wxWindow* parent) {
  if (id == cmd::kPresetSave) {
    SavePresetDialog(parent);
    return;
  }
  const std::vector<std::string> names = ReadPresetList();
  const bool load = id >= cmd::kPresetLoadFirst && id < cmd::kPresetLoadFirst + kMenuNames;
  const bool remove = id >= cmd::kPresetDeleteFirst && id < cmd::kPresetDeleteFirst + kMenuNames;
  const int index = id - (load ? cmd::kPresetLoadFirst : cmd::kPresetDeleteFirst);
  if ((!load && !remove) || index >= static_cast<int>(names.size())) return;
  const std::string& name = names[static_cast<std::size_t>(index)];
  // A preset edited by hand may have lost its values, and a full disk refuses the delete: each
  // is said, never left silent.
  if (load) Speak(LoadPreset(name) ? Tr("Loaded preset ") + name : Tr("Could not load the preset."));
  if (remove) {
    Speak(DeletePreset(name) ? Tr("Deleted preset ") + name : Tr("Could not delete the preset."));
  }
}

wxDialog* MakeSavePresetDialog(wxWindow* parent) {
  auto* dialog = new wxDialog(parent, kSaveDialogId, "Save Effect Preset");
  wxTextCtrl* edit = ui::BuildOneLineDialog(dialog, "Preset &name:", kNameEditId, 300);
  edit->SetFocus();
  return dialog;
}

void AcceptSavePreset(wxDialog* dialog) {
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kNameEditId));
  if (!edit) return;
  const std::string name = CleanPresetName(edit->GetValue().utf8_string());
  if (name.empty()) return;
  if (SavePreset(name)) {
    Speak(Tr("Saved preset") + " " + name);
  } else {
    Speak(Tr("Could not save the preset."));
  }
}

void SavePresetDialog(wxWindow* parent) {
  wxDialog* dialog = MakeSavePresetDialog(parent);
  if (dialog->ShowModal() == wxID_OK) AcceptSavePreset(dialog);
  dialog->Destroy();
}

}  // namespace presets

// The Jump to Time dialog.
#include <wx/wx.h>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "playback_dialogs.h"
#include "transport.h"
#include "tr.h"
#include "translate_ui.h"

namespace playback {

wxDialog* MakeJumpToTimeDialog(wxWindow* parent) {
  auto* dialog = new wxDialog(parent, kJumpDialogId, "Jump to Time");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The label comes right before the box, which takes it as its accessible name.
  sizer->Add(new wxStaticText(dialog, wxID_ANY, "Enter &time (mm:ss or hh:mm:ss):"), 0, wxALL, 8);
  // The box starts with the current position in clock form. It is selected in full so that typing
  // replaces it.
  auto* edit = new wxTextCtrl(dialog, kJumpEditId, wxString::FromUTF8(FormatClock(GetPosition())));
  edit->SetMaxLength(64);
  sizer->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(ui::MakeOkCancelButtons(dialog), 0, wxALL | wxALIGN_RIGHT, 8);
  // The dialog is translated before the labels are linked and before the dialog is fitted, so the
  // fit measures the translated texts.
  ui::TranslateDialog(dialog);
  ui::LinkLabels(dialog);
  dialog->SetSizerAndFit(sizer);
  edit->SelectAll();
  edit->SetFocus();
  return dialog;
}

void AcceptJumpToTime(wxDialog* dialog) {
  // The cast gives null when no window has the id or the window is not a text box; nothing is then
  // done.
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kJumpEditId));
  if (!edit) return;
  double seconds = ParseJumpTime(edit->GetValue().utf8_string());
  // An unparsable entry returns -1 and is ignored without a message.
  if (seconds >= 0) SeekAbsolute(seconds);
}

void JumpToTimeDialog(wxWindow* parent) {
  wxDialog* dialog = MakeJumpToTimeDialog(parent);
  if (dialog->ShowModal() == wxID_OK) AcceptJumpToTime(dialog);
  // The value is read before the dialog is destroyed, whichever button closed it.
  dialog->Destroy();
}

}  // namespace playback

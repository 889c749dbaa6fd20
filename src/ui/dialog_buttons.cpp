// What every dialog shares.
#include "dialog_buttons.h"

#include <wx/wx.h>

namespace ui {

wxSizer* MakeOkCancelButtons(wxDialog* dialog) {
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  // Enter in the dialog's edit box presses OK, as in every dialog of the desktop.
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  return buttons;
}

void FinishDialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

}  // namespace ui

// What every dialog shares: the OK/Cancel row and ending a dialog.
#pragma once

class wxDialog;
class wxSizer;

namespace ui {

// OK and Cancel (wxID_OK, wxID_CANCEL) in the platform's order, as one sizer row.
wxSizer* MakeOkCancelButtons(wxDialog* dialog);

// Ends `dialog` with `code`: EndModal when it runs modally, else (a dialog shown by a test) it is
// hidden with that return code.
void FinishDialog(wxDialog* dialog, int code);

}  // namespace ui

// What every dialog shares: the OK/Cancel row, the keys hint with a list's buttons, a yes/no
// question, the shown tab of a notebook and ending a dialog.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class wxDialog;
class wxSizer;
class wxWindow;

namespace ui {

// OK and Cancel (wxID_OK, wxID_CANCEL) in the platform's order, as one sizer row.
wxSizer* MakeOkCancelButtons(wxDialog* dialog);

// A button of a HintButtonRow: its id and its (untranslated) text.
struct RowButton {
  int id;
  const char* text;
};

// The row under a list: the keys hint (`hint_id`, stretched) and then `buttons` left to right,
// made in that order, so the hint comes after the list in Tab order and is no caption of it.
// The caller adds the row to its sizer.
wxSizer* HintButtonRow(wxWindow* parent, int hint_id, const char* hint,
                       std::initializer_list<RowButton> buttons);

// Asks `text` with Yes and No under `caption`; true for Yes. A test's `stand_in`, when set,
// answers in place of the message box.
using YesNoQuestion = std::function<bool(wxWindow*, const std::string&, const std::string&)>;
bool AskYesNo(const YesNoQuestion& stand_in, wxWindow* owner, const std::string& text,
              const std::string& caption);

// True when `page` is the shown page of the notebook it is in (or is in none).
bool IsShownTab(wxWindow* page);

// Ends `dialog` with `code`: EndModal when it runs modally, else (a dialog shown by a test) it is
// hidden with that return code.
void FinishDialog(wxDialog* dialog, int code);

}  // namespace ui

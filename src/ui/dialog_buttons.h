// What every dialog shares: the OK/Cancel and Close rows, the keys hint with a list's buttons, a
// yes/no question, a saved file's default extension, switching a notebook's tabs by key and
// ending a dialog.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class wxBookCtrlBase;
class wxDialog;
class wxSizer;
class wxTextCtrl;
class wxWindow;

namespace ui {

// OK and Cancel (wxID_OK, wxID_CANCEL) in the platform's order, as one sizer row.
wxSizer* MakeOkCancelButtons(wxDialog* dialog);

// The whole body of a dialog that asks for one line of text: `label` (untranslated, with its
// access key) above an edit `width` pixels wide (window id `edit_id`), then OK and Cancel; Enter
// in the edit is OK at once (GTK would show a default button held down for a quarter of a second
// before it acts). Translated, the label linked to the edit, the dialog fitted. Returns the edit.
wxTextCtrl* BuildOneLineDialog(wxDialog* dialog, const char* label, int edit_id, int width);

// The Close button (wxID_CANCEL) at the right end of a row.
wxSizer* CloseButtonRow(wxWindow* dialog);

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

// `path` as a file dialog gave it for saving: a name typed without an extension gets
// `extension` (".m3u").
std::string WithDefaultExtension(std::string path, const char* extension);

// Ctrl+Tab and Ctrl+Page Down go to the next tab of `book`, with Shift or Page Up to the previous
// one, round at the ends. The page shown then, or -1 when the key is none of these (nothing
// changed). The caller puts the focus on the page.
int SwitchTabByKey(wxBookCtrlBase* book, int key, int mods);

// True when `page` is the shown page of the notebook it is in (or is in none).
bool IsShownTab(wxWindow* page);

// Ends `dialog` with `code`: EndModal when it runs modally, else (a dialog shown by a test) it is
// hidden with that return code.
void FinishDialog(wxDialog* dialog, int code);

}  // namespace ui

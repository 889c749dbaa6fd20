// What every dialog shares.
#include "dialog_buttons.h"

#include <wx/bookctrl.h>
#include <wx/wx.h>

#include "accessibility.h"
#include "translate_ui.h"

namespace ui {

// Realize must come after the last AddButton, since it is what arranges the buttons in the
// platform's order; the English labels are translated later by the dialog's caller.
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

wxTextCtrl* BuildOneLineDialog(wxDialog* dialog, const char* label, int edit_id, int width) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(dialog, wxID_ANY, label), 0, wxALL, 8);
  auto* edit = new wxTextCtrl(dialog, edit_id, wxEmptyString, wxDefaultPosition, wxSize(width, -1),
                              wxTE_PROCESS_ENTER);
  // Enter ends the dialog straight away with wxID_OK instead of pressing the default button. The
  // lambda holds the dialog pointer, and the edit, a child of the dialog, is destroyed with it.
  edit->Bind(wxEVT_TEXT_ENTER, [dialog](wxCommandEvent&) { dialog->EndModal(wxID_OK); });
  sizer->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(MakeOkCancelButtons(dialog), 0, wxALL | wxALIGN_RIGHT, 8);
  TranslateDialog(dialog);
  LinkLabels(dialog);
  // Fitting comes after TranslateDialog so the dialog's size allows for the translated label's
  // width.
  dialog->SetSizerAndFit(sizer);
  return edit;
}

wxSizer* CloseButtonRow(wxWindow* dialog) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer(1);
  row->Add(new wxButton(dialog, wxID_CANCEL, "Close"), 0);
  return row;
}

wxSizer* HintButtonRow(wxWindow* parent, int hint_id, const char* hint,
                       std::initializer_list<RowButton> buttons) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, hint_id, hint), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  // Each button but the last gets a 4-pixel right margin. With three buttons, the first two get
  // wxRIGHT 4 and the last gets none. The address comparison works because the loop yields
  // references into the initializer list.
  const RowButton* last = buttons.size() ? buttons.end() - 1 : nullptr;
  for (const RowButton& b : buttons)
    row->Add(new wxButton(parent, b.id, b.text), 0, &b == last ? 0 : wxRIGHT, &b == last ? 0 : 4);
  return row;
}

bool AskYesNo(const YesNoQuestion& stand_in, wxWindow* owner, const std::string& text,
              const std::string& caption) {
  if (stand_in) return stand_in(owner, text, caption);
  wxMessageDialog box(owner, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                      wxYES_NO | wxICON_QUESTION);
  return box.ShowModal() == wxID_YES;
}

std::string WithDefaultExtension(std::string path, const char* extension) {
  // Only the last path component is searched for a dot. "/home/a.b/list" gets ".m3u" because the
  // search starts after the last slash, while "list.txt" with no slash is searched from 0 and is
  // left as it is.
  const size_t slash = path.rfind('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
    path += extension;
  return path;
}

int SwitchTabByKey(wxBookCtrlBase* book, int key, int mods) {
  int step = 0;
  if (key == WXK_TAB && mods == wxMOD_CONTROL) step = 1;
  if (key == WXK_TAB && mods == (wxMOD_CONTROL | wxMOD_SHIFT)) step = -1;
  if (key == WXK_PAGEDOWN && mods == wxMOD_CONTROL) step = 1;
  if (key == WXK_PAGEUP && mods == wxMOD_CONTROL) step = -1;
  if (step == 0) return -1;
  const int count = static_cast<int>(book->GetPageCount());
  // Adding count keeps the sum from going negative. With 3 pages, page 0 and step -1 give (0 - 1 +
  // 3) % 3 = 2, the last tab. ChangeSelection sends no page-change events.
  const int page = (book->GetSelection() + step + count) % count;
  book->ChangeSelection(static_cast<size_t>(page));
  return page;
}

bool IsShownTab(wxWindow* page) {
  // A page whose parent is not a notebook counts as shown.
  auto* book = dynamic_cast<wxBookCtrlBase*>(page->GetParent());
  return !book || book->GetCurrentPage() == page;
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

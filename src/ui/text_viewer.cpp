// The text viewer dialog.
#include "text_viewer.h"

#include <algorithm>

#include <wx/wx.h>

#include "accessibility.h"
#include "dialog_buttons.h"

namespace ui {

namespace {

// The dialog owns only its text control, as a child window, and closes itself from its char hook.
class TextViewer : public wxDialog {
 public:
  TextViewer(wxWindow* parent, const std::string& caption, const std::string& text)
      : wxDialog(parent, kTextViewerDialogId, wxString::FromUTF8(caption), wxDefaultPosition,
                 wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text_ = new wxTextCtrl(this, kTextViewerTextId, wxString::FromUTF8(text), wxDefaultPosition,
                           wxSize(520, 320), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    // The text has no caption of its own: it is named after the dialog.
    SetAccessibleName(text_, GetTitle());
    sizer->Add(text_, 1, wxALL | wxEXPAND, 7);
    LinkLabels(this);  // presents the window to screen readers as a dialog
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));

    // The whole text is selected so a screen reader reads all of it, and ShowPosition(0) keeps the
    // view on the start of the text.
    text_->SetFocus();
    text_->SetSelection(-1, -1);
    text_->ShowPosition(0);
    // The char hook sees keys before the text control does, so Enter closes the dialog instead of
    // going into the multi-line text.
    Bind(wxEVT_CHAR_HOOK, &TextViewer::OnCharHook, this);
  }

 private:
  void OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Only unmodified keys close the viewer. Ctrl+Enter, Shift+Escape and every other key go on
    // through Skip.
    const bool plain = event.GetModifiers() == wxMOD_NONE;
    if (plain && (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
      // FinishDialog hides a viewer that a test made and showed without running it modally.
      FinishDialog(this, wxID_OK);
      return;
    }
    event.Skip();
  }

  wxTextCtrl* text_ = nullptr;
};

}  // namespace

wxDialog* MakeTextViewer(wxWindow* parent, const std::string& caption, const std::string& text) {
  return new TextViewer(parent, caption, text);
}

void ShowTextViewer(wxWindow* parent, const std::string& caption, const std::string& text) {
  wxDialog* dialog = MakeTextViewer(parent, caption, text);
  dialog->ShowModal();
  // ShowModal returns once the viewer closes; MakeTextViewer leaves the dialog to its caller, so
  // it is destroyed here.
  dialog->Destroy();
}

}  // namespace ui

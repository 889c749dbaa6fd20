// The Song History dialog: the titles internet streams announced, newest first; Copy (or
// Ctrl+C) puts a title on the clipboard, Clear empties the history.
#include <wx/clipbrd.h>
#include <wx/wx.h>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "bookmarks.h"
#include "list_fill.h"
#include "bookmarks_dialogs.h"
#include "speech.h"
#include "tr.h"
#include "translate_ui.h"
#include "menu_state.h"

namespace bookmarks {

namespace {

// A function-local static holds the test's answer; while it is empty the header promises the
// message box asks instead.
YesNoQuestion& Question() {
  static YesNoQuestion ask;
  return ask;
}

class SongHistoryBox : public wxDialog {
 public:
  explicit SongHistoryBox(wxWindow* parent)
      : wxDialog(parent, kSongHistoryDialogId, "Song History", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The caption is made right before the list: LinkLabels makes it the list's name.
    sizer->Add(new wxStaticText(this, wxID_ANY, "Recent songs captured from stream metadata (Ctrl+C to copy):"),
               0, wxLEFT | wxRIGHT | wxTOP, 7);
    list_ = new wxListBox(this, kSongHistoryListId, wxDefaultPosition, wxSize(440, 220), 0, nullptr,
                          wxLB_SINGLE | wxLB_NEEDED_SB);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kSongHistoryCopyId, "&Copy"), 0, wxRIGHT, 5);
    buttons->Add(new wxButton(this, kSongHistoryClearId, "C&lear"), 0);
    buttons->AddStretchSpacer(1);
    // The wxID_CANCEL id lets the dialog's default handling close it, so no handler is bound for
    // Close.
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
    sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);

    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));

    Fill();
    list_->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &SongHistoryBox::OnCharHook, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Copy(); }, kSongHistoryCopyId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); }, kSongHistoryClearId);
  }

 private:
  void Fill() {
    // entries_ is reread on every fill, so its indices stay aligned with the list box lines that
    // Copy reads by selection.
    entries_ = ListSongHistory();
    ui::RefillList(list_, ui::ListLines(entries_, SongHistoryLine), 0);
  }

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    // Unlike the Bookmarks box, modifiers are checked key by key, since Ctrl+C needs one and
    // Escape must have none.
    if (FindFocus() != list_) {
      event.Skip();
      return;
    }
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
      ui::FinishDialog(this, wxID_CANCEL);
    } else if (key == 'C' && mods == wxMOD_CONTROL) {
      Copy();  // handled here, so the list never sees the control character
    } else {
      event.Skip();
    }
  }

  void Copy() {
    int line = list_->GetSelection();
    // No selection gives -1 and is ignored, as is a line past entries_.
    if (line < 0 || line >= static_cast<int>(entries_.size())) return;
    const std::string& title = entries_[line].title;
    // An empty title copies nothing and says nothing.
    if (title.empty()) return;
    // The locker opens the clipboard for this scope and closes it when Copy returns; when it
    // cannot open, nothing is copied and nothing is said.
    wxClipboardLocker locker;
    if (!locker) return;
    // "Song copied" is spoken only after SetData succeeds.
    if (!wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(title)))) return;
    Speak(Tr("Song copied"));
  }

  void Clear() {
    // A No answer leaves the history untouched; after clearing, Fill rereads the empty history and
    // focus goes back to the list.
    if (!ui::AskYesNo(Question(), this, Tr("Clear all song history?"), Tr("Song History"))) return;
    ClearSongHistory();
    Fill();
    list_->SetFocus();
  }

  std::vector<SongHistoryEntry> entries_;
  wxListBox* list_ = nullptr;
};

}  // namespace

// Moving an empty function in makes Question() empty again, so the message box asks once more.
void SetYesNoQuestionForTesting(YesNoQuestion ask) { Question() = std::move(ask); }

wxDialog* MakeSongHistoryDialog(wxWindow* parent) { return new SongHistoryBox(parent); }

void SongHistoryDialog(wxWindow* parent) {
  wxDialog* dialog = MakeSongHistoryDialog(parent);
  // Destroy runs after the modal loop has returned, never from inside it.
  dialog->ShowModal();
  dialog->Destroy();
}

}  // namespace bookmarks

// The Bookmarks dialog: the bookmarks of the current file or all of them; Enter jumps, Delete
// removes, Escape closes.
#include <wx/wx.h>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "bookmarks.h"
#include "list_caret.h"
#include "bookmarks_dialogs.h"
#include "tr.h"
#include "translate_ui.h"
#include "menu_state.h"

namespace bookmarks {

namespace {

// The lines of the "Show" choice.
enum ShowChoice : int { kShowCurrentFile = 0, kShowAll = 1 };

// Tr returns UTF-8 text; FromUTF8 decodes it so translated captions reach wx intact.
wxString TrWx(const char* key) { return wxString::FromUTF8(Tr(key)); }

class BookmarksBox : public wxDialog {
 public:
  explicit BookmarksBox(wxWindow* parent)
      : wxDialog(parent, kBookmarksDialogId, "Bookmarks", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    // Read once at opening: the Show choice later refilters this copy and never reads the database
    // again.
    bookmarks_ = LoadBookmarkList();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* show_row = new wxBoxSizer(wxHORIZONTAL);
    // The caption is made right before the choice: LinkLabels makes it the choice's name.
    show_row->Add(new wxStaticText(this, wxID_ANY, "&Show:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    show_ = new wxChoice(this, kBookmarksShowId);
    show_->Append(TrWx("Current file"));
    show_->Append(TrWx("All bookmarks"));
    // With no current file the current-file filter would match nothing, so the box opens on all
    // bookmarks instead.
    show_->SetSelection(bookmarks_.current_path.empty() ? kShowAll : kShowCurrentFile);
    show_row->Add(show_, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(show_row, 0, wxLEFT | wxRIGHT | wxTOP, 7);

    list_ = new wxListBox(this, kBookmarksListId, wxDefaultPosition, wxSize(360, 180), 0, nullptr,
                          wxLB_SINGLE | wxLB_NEEDED_SB);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxStaticText(this, wxID_ANY, "Enter = jump, Delete = remove, Escape = close"), 1,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    bottom->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);

    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    // The list has no caption of its own: it is named after the box.
    ui::SetAccessibleName(list_, GetTitle());
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));

    Fill();
    list_->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &BookmarksBox::OnCharHook, this);
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Jump(); });
    show_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
      Fill();
      list_->SetFocus();
    });
  }

 private:
  void Fill() {
    // The choice's line picks the filter: kShowAll shows every bookmark, kShowCurrentFile only the
    // current path's.
    FilterBookmarks(bookmarks_, show_->GetSelection() == kShowAll);
    wxArrayString lines;
    for (const BookmarkRecord& bookmark : bookmarks_.shown) lines.Add(wxString::FromUTF8(bookmark.display));
    list_->Set(lines);
    ui::SetListCaret(list_, 0);
  }

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    // Other controls, and any key with a modifier, keep their usual handling through Skip; only
    // plain keys on the list are taken here.
    if (FindFocus() != list_ || event.GetModifiers() != wxMOD_NONE) {
      event.Skip();
      return;
    }
    switch (event.GetKeyCode()) {
      case WXK_ESCAPE:
        ui::FinishDialog(this, wxID_CANCEL);
        break;
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER:
        Jump();
        break;
      case WXK_DELETE:
      case WXK_NUMPAD_DELETE:
        Remove();
        break;
      default:
        event.Skip();
    }
  }

  // GetSelection gives -1 with no selection; the range check also keeps a line the box has but
  // shown lacks from indexing shown.
  int Selected() const {
    int line = list_->GetSelection();
    return line >= 0 && line < static_cast<int>(bookmarks_.shown.size()) ? line : -1;
  }

  void Jump() {
    int line = Selected();
    if (line < 0) return;
    // Playback starts before the box closes with wxID_OK; the seek may still wait for a network
    // entry to open.
    JumpToBookmark(bookmarks_.shown[line]);
    ui::FinishDialog(this, wxID_OK);
  }

  void Remove() {
    int line = Selected();
    if (line < 0) return;
    int select = RemoveShownBookmark(bookmarks_, line);
    list_->Delete(static_cast<unsigned>(line));
    ui::SetListCaret(list_, select);
  }

  // Its shown vector matches the list box lines one for one; Jump and Remove index it with the
  // box's selection.
  BookmarkList bookmarks_;
  wxChoice* show_ = nullptr;
  wxListBox* list_ = nullptr;
};

}  // namespace

// Built but not shown; whoever calls this destroys the dialog.
wxDialog* MakeBookmarksDialog(wxWindow* parent) { return new BookmarksBox(parent); }

void BookmarksDialog(wxWindow* parent) {
  wxDialog* dialog = MakeBookmarksDialog(parent);
  // ShowModal returns when FinishDialog or Close ends the loop; Destroy then removes the window.
  dialog->ShowModal();
  dialog->Destroy();
}

}  // namespace bookmarks

// The Internet Radio dialog: a notebook with the Favorites tab (play, edit, remove, move, copy,
// add, import, export) and the Search tab (search_tab_dialog.cpp), and the Close button.
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "favorites.h"
#include "favorites_files.h"
#include "list_caret.h"
#include "list_fill.h"
#include "menu_state.h"
#include "radio_dialogs.h"
#include "search_tab.h"
#include "speech.h"
#include "tr.h"
#include "translate_ui.h"

namespace radio {

namespace {

// The values are the notebook page indices: Favorites is added first and Search second. SwitchTab
// compares the page it gets back with them.
enum Tab : int { kFavoritesTab = 0, kSearchTab = 1 };

// The file dialogs' filters. GTK matches patterns with letter case, so each is also offered in
// upper case (lists copied from Windows are often named "RADIO.M3U").
constexpr const char* kImportWildcard =
    "Playlist Files|*.m3u;*.m3u8;*.pls;*.M3U;*.M3U8;*.PLS|M3U Playlists|*.m3u;*.m3u8;*.M3U;*.M3U8|"
    "PLS Playlists|*.pls;*.PLS|All Files (*.*)|*";
constexpr const char* kExportWildcard = "M3U Playlist|*.m3u;*.M3U|All Files (*.*)|*";
constexpr const char* kExportName = "radio_favorites.m3u";

// A function-local static. When SetFileQuestionForTesting has stored a non-empty question, AskFile
// calls it instead of showing a file dialog.
FileQuestion& FileAsk() {
  static FileQuestion ask;
  return ask;
}

// A button text as a dialog title: "&Import..." becomes "Import".
wxString TitleFromButton(const char* text) {
  // The translation is taken first, then the "&" is stripped and the trailing dots removed:
  // "&Import..." gives "Import".
  wxString title = wxStripMenuCodes(wxString::FromUTF8(Tr(text)));
  while (title.EndsWith(".")) title.RemoveLast();
  return title;
}

// When `save` is false, the open dialog accepts only an existing file. When true, the save dialog
// suggests kExportName and asks before overwriting. A cancelled dialog gives an empty string in
// both cases.
std::string AskFile(wxWindow* owner, bool save) {
  if (FileAsk()) return FileAsk()(owner, save);
  if (!save) {
    wxFileDialog chooser(owner, TitleFromButton("&Import..."), wxEmptyString, wxEmptyString,
                         kImportWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath().utf8_string() : std::string();
  }
  wxFileDialog chooser(owner, TitleFromButton("&Export..."), wxEmptyString, kExportName,
                       kExportWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return {};
  return ui::WithDefaultExtension(chooser.GetPath().utf8_string(), ".m3u");
}

// The translated key is the printf format for the single int, so each translation must keep
// exactly one %d. The result is cut to 255 bytes.
std::string CountText(const char* key, int count) {
  char text[256];
  std::snprintf(text, sizeof text, Tr(key).c_str(), count);
  return text;
}

// " \t" trimmed from both ends.
std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  // Once `begin` is found, find_last_not_of also finds a non-blank character, so the length never
  // goes negative.
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

bool CopyToClipboard(const std::string& text) {
  wxClipboardLocker locker;
  // The locker is false when the clipboard cannot be opened. On success, wxWidgets' clipboard
  // takes ownership of the data object.
  return !!locker && wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

bool IsEnter(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

class RadioBox : public wxDialog {
 public:
  explicit RadioBox(wxWindow* parent)
      : wxDialog(parent, kRadioDialogId, "Internet Radio", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The Favorites page is built before the SearchTab, so list_ exists when the search tab's
    // callback rereads the favorites at the current caret.
    book_ = new wxNotebook(this, kRadioTabsId);
    book_->AddPage(MakeFavoritesPage(), "Favorites", true);
    search_ = std::make_unique<SearchTab>(book_, [this] { Refresh(ui::ListCaret(list_)); });
    book_->AddPage(search_->Page(), "Search");
    sizer->Add(book_, 1, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 7);
    sizer->Add(ui::CloseButtonRow(this), 0, wxALL | wxEXPAND, 7);

    // Translation and label linking run before SetSizerAndFit, so the fitted size uses the
    // translated texts.
    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    // The favorites list has no caption of its own: it is named after its tab.
    ui::SetAccessibleName(list_, wxString::FromUTF8(Tr("Favorites")));
    search_->ApplyLayout();
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));
    // The fitted size is raised to at least 480 by 380. A smaller fit keeps its minimum of 300 by
    // 200 when resized.
    SetSize(wxSize(std::max(GetSize().x, 480), std::max(GetSize().y, 380)));

    Refresh(0);
    list_->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &RadioBox::OnCharHook, this);
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Play(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); }, kFavoritesAddId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Import(); }, kFavoritesImportId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Export(); }, kFavoritesExportId);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
      search_->ApplyLayout();
      // Skip lets the notebook finish its own handling of the page change.
      event.Skip();
    });
  }

 private:
  wxWindow* MakeFavoritesPage() {
    auto* page = new wxPanel(book_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list_ = new wxListBox(page, kFavoritesListId, wxDefaultPosition, wxSize(400, 220), 0, nullptr,
                          wxLB_SINGLE | wxLB_NEEDED_SB);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    sizer->Add(ui::HintButtonRow(page, wxID_ANY, "Enter = play, Delete = remove, Escape = close",
                                 {{kFavoritesAddId, "&Add..."},
                                  {kFavoritesImportId, "&Import..."},
                                  {kFavoritesExportId, "&Export..."}}),
               0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    page->SetSizer(sizer);
    return page;
  }

  // Reads the favorites again and shows them; `select` (clamped to the list) is selected.
  void Refresh(int select) {
    // favorites_ is kept line for line with the list box. Every handler maps a list line to
    // favorites_[line], so the two change together.
    favorites_ = ListRadioFavorites();
    ui::RefillList(list_, ui::ListLines(favorites_, [](const RadioFavorite& f) { return f.name; }),
                   select);
  }

  int Selected() const {
    const int line = list_->GetSelection();
    // Returns -1 when nothing is selected or the line lies past favorites_.
    return line >= 0 && line < static_cast<int>(favorites_.size()) ? line : -1;
  }

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    // Only a bare Escape is taken here. Escape with any modifier falls through to the later
    // handlers.
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
      // A pending search or look-up is stopped first; the next Escape closes.
      if (search_->CancelPending()) {
        Speak(Tr("Cancelled"));
      } else {
        ui::FinishDialog(this, wxID_CANCEL);
      }
      return;
    }
    if (SwitchTab(key, mods)) return;
    // The favorites keys act only while the list has the focus. The same keys elsewhere go to the
    // search tab or on to the control.
    if (FindFocus() == list_ && FavoritesKey(key, mods)) return;
    if (search_->HandleKey(event)) return;
    event.Skip();
  }

  // Ctrl+Tab and Ctrl+Page Down go to the next tab, with Shift or Page Up to the previous one;
  // the focus goes to the new tab's first control.
  bool SwitchTab(int key, int mods) {
    // A page below 0 means the key is not one of the tab-switching keys.
    const int page = ui::SwitchTabByKey(book_, key, mods);
    if (page < 0) return false;
    search_->ApplyLayout();
    if (page == kFavoritesTab) {
      list_->SetFocus();
    } else {
      search_->Page()->SetFocus();  // a panel gives the focus to its first control
    }
    return true;
  }

  bool FavoritesKey(int key, int mods) {
    if (IsEnter(key) && mods == wxMOD_NONE) {
      Play();
    } else if (key == WXK_F2 && mods == wxMOD_NONE) {
      Edit();
    } else if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) {
      Remove();
    } else if ((key == WXK_UP || key == WXK_NUMPAD_UP) && mods == wxMOD_CONTROL) {
      Move(-1);
    } else if ((key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && mods == wxMOD_CONTROL) {
      Move(1);
    } else if (key == 'C' && mods == wxMOD_CONTROL) {
      Copy();  // handled here, so the list never sees the control character
    } else {
      return false;
    }
    return true;
  }

  void Play() {
    const int line = Selected();
    if (line < 0) return;
    PlayStation(favorites_[line].url);  // the dialog stays open
  }

  void Edit() {
    const int line = Selected();
    if (line < 0) return;
    // The name and address are read before Destroy removes the dialog's controls. Both are read
    // even when the dialog was cancelled.
    wxDialog* dialog = MakeStationDialog(this, true, favorites_[line].name, favorites_[line].url);
    const bool ok = dialog->ShowModal() == wxID_OK;
    const std::string name = TrimBlanks(StationDialogName(dialog));
    const std::string url = TrimBlanks(StationDialogUrl(dialog));
    dialog->Destroy();
    list_->SetFocus();
    // A cancelled dialog, or a name or address left blank after trimming, leaves the favorite as
    // it was.
    if (!ok || name.empty() || url.empty()) return;
    if (!UpdateRadioFavorite(favorites_[line].id, name, url)) return;
    Speak(Tr("Station updated"));
    Refresh(line);
  }

  void Remove() {
    const int line = Selected();
    // Nothing is said or refreshed when the delete fails.
    if (line < 0 || !DeleteRadioFavorite(favorites_[line].id)) return;
    Speak(Tr("Station removed"));
    // Refresh(line) selects the entry that moved into the removed one's place, or the new last
    // entry when the last was removed (the selection is clamped).
    Refresh(line);
  }

  void Move(int delta) {
    const int line = Selected();
    // With no selection, line is -1, which MoveFavorite refuses as outside the list.
    std::optional<std::string> said = MoveFavorite(favorites_, line, delta);
    if (!said) return;
    Refresh(line + delta);
    Speak(*said);
  }

  void Copy() {
    const int line = Selected();
    if (line < 0 || !CopyToClipboard(favorites_[line].url)) return;
    Speak(Tr("URL copied"));
  }

  void Add() {
    // The address field starts with the stream now playing, or is empty when the current entry is
    // not a stream.
    const bool added = AddStationDialog(this, CurrentStreamUrl());
    if (!added) return;
    Refresh(0);
    // The new station has the highest id: it is selected.
    int newest = 0;
    for (int i = 0; i < static_cast<int>(favorites_.size()); ++i) {
      if (favorites_[i].id > favorites_[newest].id) newest = i;
    }
    ui::SetListCaret(list_, newest);
    Speak(Tr("Station added"));
  }

  void Import() {
    const std::string path = AskFile(this, false);
    if (path.empty()) return;
    const int count = ImportFavoritesFile(path);
    if (count == 0) {
      Speak(Tr("No stations found to import"));
      return;
    }
    // Selected() is evaluated against the old list before Refresh rereads it. No selection (-1)
    // becomes 0.
    Refresh(std::max(Selected(), 0));
    Speak(CountText("Imported %d stations", count));
  }

  void Export() {
    // The check uses the list as last read, not the database, and the export writes that same
    // list.
    if (favorites_.empty()) {
      Speak(Tr("No favorites to export"));
      return;
    }
    const std::string path = AskFile(this, true);
    if (path.empty()) return;
    if (!ExportFavoritesFile(path, favorites_)) {
      Speak(Tr("Failed to write file"));
      return;
    }
    Speak(CountText("Exported %d stations", static_cast<int>(favorites_.size())));
  }

  wxNotebook* book_ = nullptr;
  wxListBox* list_ = nullptr;
  std::vector<RadioFavorite> favorites_;
  std::unique_ptr<SearchTab> search_;
};

}  // namespace

// Stores the question AskFile uses in place of the file dialogs; an empty one brings the dialogs
// back.
void SetFileQuestionForTesting(FileQuestion ask) { FileAsk() = std::move(ask); }

// The dialog is created on the heap; the caller shows it and must Destroy it.
wxDialog* MakeRadioDialog(wxWindow* parent) { return new RadioBox(parent); }

void RadioDialog(wxWindow* parent) {
  wxDialog* dialog = MakeRadioDialog(parent);
  dialog->ShowModal();
  // Destroy, not delete, because a wxWidgets window is freed through its own destruction path.
  dialog->Destroy();
}

}  // namespace radio

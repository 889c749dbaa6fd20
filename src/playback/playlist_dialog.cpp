// The playlist's dialogs: open files, add folder, open URL, and the Playlist Manager with its
// keys (Enter plays, Delete removes, Alt+Up/Down move, Ctrl+V pastes, Ctrl+A selects all).
#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/wx.h>

#include <string>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "list_caret.h"
#include "playback_dialogs.h"
#include "playback_settings.h"
#include "playlist.h"
#include "playlist_commands.h"
#include "playlist_files.h"
#include "tr.h"
#include "translate_ui.h"
#include "menu_state.h"

namespace playback {

namespace {

// The same limit caps what the box accepts, a prefilled clipboard address, and the text taken when
// the dialog is accepted.
constexpr int kMaxUrlChars = 2047;

// The open dialog's filters. GTK matches patterns with letter case, so each is also offered in
// upper case: files copied from Windows are often named "TRACK01.MP3".
const char* const kFilters[][2] = {
    {"All Supported",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;*.opus;"
     "*.aiff;*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;"
     "*.it;*.mtm;*.umx;*.m3u;*.m3u8;*.pls;*.cue"},
    {"Audio Files",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;"
     "*.aiff;*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;"
     "*.it;*.mtm;*.umx"},
    {"Video Files", "*.wmv;*.mp4"},
    {"Playlists", "*.m3u;*.m3u8;*.pls"},
    {"CUE Sheets", "*.cue"},
    {"All Files (*.*)", "*"},
};

// The catch-all "*" has no letters to change. "*.mp3;*.wav" becomes "*.mp3;*.wav;*.MP3;*.WAV".
wxString WithUpperCase(const wxString& patterns) {
  if (patterns == "*") return patterns;
  return patterns + ";" + patterns.Upper();
}

// The result is wx's wildcard form, with descriptions and patterns alternating with '|', for
// example "...|CUE Sheets|*.cue;*.CUE|...". The order of kFilters is the filter index, so index 0
// is All Supported.
wxString OpenWildcard() {
  wxString wildcard;
  for (const auto& [name, patterns] : kFilters) {
    if (!wildcard.empty()) wildcard += "|";
    wildcard += wxString(name) + "|" + WithUpperCase(patterns);
  }
  return wildcard;
}

// A menu text as a dialog title: "&Open...\tCtrl+O" becomes "Open".
wxString TitleFromMenuText(const char* menu_text) {
  // The menu text is translated before wxStripMenuCodes removes the '&' and the text after the
  // tab. Trim drops trailing blanks, and the loop then removes trailing dots or an ellipsis one at
  // a time.
  wxString title = wxStripMenuCodes(wxString::FromUTF8(Tr(menu_text)));
  title.Trim();
  while (title.EndsWith(".") || title.EndsWith(wxString::FromUTF8("…"))) title.RemoveLast();
  return title;
}

// The entries on the clipboard: a copied file list first (folders scanned, supported files
// taken), else the lines of copied text.
std::vector<std::string> ClipboardEntries() {
  std::vector<std::string> entries;
  // The locker opens the clipboard for this scope and closes it on return. If the clipboard cannot
  // be opened, no entries are returned.
  wxClipboardLocker locker;
  if (!locker) return entries;
  if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
    wxFileDataObject files;
    if (wxTheClipboard->GetData(files)) {
      std::vector<std::string> names;
      for (const wxString& name : files.GetFilenames()) names.push_back(name.utf8_string());
      entries = EntriesFromPastedFiles(names);
    }
  }
  // Text is tried only when the file list gave nothing, for example when every copied file was
  // unsupported.
  if (entries.empty() && wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
    wxTextDataObject text;
    if (wxTheClipboard->GetData(text)) entries = EntriesFromPastedText(text.GetText().utf8_string());
  }
  return entries;
}

// Clipboard text, or nothing when the clipboard holds none.
wxString ClipboardText() {
  wxClipboardLocker locker;
  if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
  wxTextDataObject text;
  return wxTheClipboard->GetData(text) ? text.GetText() : wxString();
}

class PlaylistManager : public wxDialog {
 public:
  explicit PlaylistManager(wxWindow* parent)
      : wxDialog(parent, kPlaylistDialogId, "Playlist Manager", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // wxLB_EXTENDED allows several selected lines, which Delete and Alt+Up/Down act on together.
    list_ = new wxListBox(this, kPlaylistListId, wxDefaultPosition, wxSize(420, 260), 0, nullptr,
                          wxLB_EXTENDED | wxLB_NEEDED_SB);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, kPlaylistSaveId, "&Save..."), 0, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxStaticText(this, wxID_ANY,
                              "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  "
                              "Ctrl+V: Paste  |  Esc: Close"),
             1, wxLEFT | wxALIGN_CENTER_VERTICAL, 10);
    sizer->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    // Translation and label linking run after every control exists. The list's accessible name is
    // read from the title only after TranslateDialog has gone over the box.
    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    // The list has no caption of its own: it is named after the box.
    ui::SetAccessibleName(list_, GetTitle());
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(350, 200));

    const Playlist& pl = ThePlaylist();
    // The caret starts on the current entry, or on no line when no entry is current.
    Fill(pl.HasCurrent() ? pl.current : -1);
    list_->SetFocus();

    // A char hook on the dialog sees keys before the focused list does, so Enter, Delete and the
    // other shortcuts are handled here rather than by the list's own handling.
    Bind(wxEVT_CHAR_HOOK, &PlaylistManager::OnCharHook, this);
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { PlayCaret(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Save(); }, kPlaylistSaveId);
    // CallAfter moves the caret later, from the event loop, instead of inside the start that
    // reports the new current entry.
    SetPlaylistFollower([this] { CallAfter(&PlaylistManager::Follow); });
  }

  // Clearing the follower stops later starts from calling into this dialog through the captured
  // `this` once it has been destroyed.
  ~PlaylistManager() override { SetPlaylistFollower({}); }

 private:
  // One line per entry; `select` (when valid) is the selected line and the caret.
  void Fill(int select) {
    wxArrayString lines;
    for (const std::string& line : PlaylistLines()) lines.Add(wxString::FromUTF8(line));
    list_->Set(lines);
    // Set replaces every line and clears the selection; -1 leaves no caret.
    ui::SetListCaret(list_, select);
  }

  void Select(const std::vector<int>& lines) {
    if (lines.empty()) return;
    // The caret goes to the first moved line and every moved line stays selected, so pressing
    // Alt+Up/Down again moves the same block.
    ui::SetListCaret(list_, lines.front());
    for (int line : lines) list_->SetSelection(line);
  }

  std::vector<int> Selected() const {
    wxArrayInt selected;
    list_->GetSelections(selected);
    return {selected.begin(), selected.end()};
  }

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    // Escape closes the box from any of its controls (it has no Cancel button to do it).
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
      ui::FinishDialog(this, wxID_CANCEL);
      return;
    }
    // The remaining keys are handled only while the list has focus; from the Save button they get
    // their default handling.
    if (FindFocus() != list_) {
      event.Skip();
      return;
    }
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && mods == wxMOD_NONE) {
      PlayCaret();
    } else if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) {
      // The returned index, or -1, becomes the caret once the lines are rebuilt. Removing indices
      // 3 and 4 of five puts the caret on index 2.
      Fill(RemovePlaylistEntries(Selected()));
    } else if (key == 'A' && mods == wxMOD_CONTROL) {
      // In a multiple-selection list, SetSelection adds each line without deselecting the others,
      // so the loop ends with every line selected.
      for (unsigned i = 0; i < list_->GetCount(); ++i) list_->SetSelection(static_cast<int>(i));
    } else if (key == 'V' && mods == wxMOD_CONTROL) {
      Paste();
    } else if ((key == WXK_UP || key == WXK_NUMPAD_UP) && mods == wxMOD_ALT) {
      Move(-1);
    } else if ((key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && mods == wxMOD_ALT) {
      Move(1);
    } else {
      event.Skip();
    }
  }

  void PlayCaret() {
    int line = ui::ListCaret(list_);
    // The caret is checked against the playlist's size, since it is -1 when no line has it.
    if (line < 0 || line >= static_cast<int>(ThePlaylist().entries.size())) return;
    // The dialog closes as soon as the start is asked for; a network entry may still be connecting
    // at that point.
    PlayItem(line, true);
    ui::FinishDialog(this, wxID_OK);
  }

  void Paste() {
    // Entries go after the caret line. With nothing usable on the clipboard, -1 comes back and the
    // lines are left untouched.
    int first = InsertPlaylistEntries(ui::ListCaret(list_), ClipboardEntries());
    if (first >= 0) Fill(first);
  }

  void Move(int direction) {
    std::vector<int> moved = MovePlaylistEntries(Selected(), direction);
    if (moved.empty()) return;
    // The lines are rebuilt with no caret, then Select puts caret and selection on the moved
    // lines' new indices.
    Fill(-1);
    Select(moved);
  }

  void Follow() {
    const Playlist& pl = ThePlaylist();
    // The setting is read on each call, and the caret is left alone when no entry is current.
    if (Settings().PlaylistFollow && pl.HasCurrent()) ui::SetListCaret(list_, pl.current);
  }

  void Save() {
    // An empty playlist is refused before the file chooser opens.
    if (ThePlaylist().entries.empty()) {
      wxMessageBox(wxString::FromUTF8(Tr("Playlist is empty.")), wxString::FromUTF8(Tr("Save Playlist")),
                   wxOK | wxICON_INFORMATION, this);
      return;
    }
    wxFileDialog chooser(this, wxString::FromUTF8(Tr("Save Playlist")), wxEmptyString, "playlist.m3u",
                         "M3U Playlist (*.m3u)|*.m3u|M3U8 Playlist (*.m3u8)|*.m3u8|All Files (*.*)|*",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    const std::string path = ui::WithDefaultExtension(chooser.GetPath().utf8_string(), ".m3u");
    // Success is spoken by SavePlaylistFile, so only a failure is shown here, in a box over the
    // manager.
    if (!SavePlaylistFile(path)) {
      wxMessageBox(wxString::FromUTF8(Tr("Failed to save playlist.")), wxString::FromUTF8(Tr("Error")),
                   wxOK | wxICON_ERROR, this);
    }
  }

  wxListBox* list_ = nullptr;
};

}  // namespace

// The dialog is returned unshown; the caller shows it and then calls Destroy, as
// PlaylistManagerDialog does.
wxDialog* MakePlaylistManagerDialog(wxWindow* parent) { return new PlaylistManager(parent); }

void PlaylistManagerDialog(wxWindow* parent) {
  wxDialog* dialog = MakePlaylistManagerDialog(parent);
  dialog->ShowModal();
  // Destroying the dialog runs its destructor, which removes the playlist follower.
  dialog->Destroy();
}

void OpenFilesCommand(wxWindow* parent) {
  wxFileDialog chooser(parent, TitleFromMenuText("&Open...\tCtrl+O"), wxEmptyString, wxEmptyString,
                       OpenWildcard(), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  // Filter 0 is All Supported, so playlists and CUE sheets are listed along with the audio files.
  chooser.SetFilterIndex(0);
  if (chooser.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  // With wxFD_MULTIPLE, GetPaths gives every chosen file, and they are passed on in that order.
  chooser.GetPaths(paths);
  std::vector<std::string> files;
  for (const wxString& path : paths) files.push_back(path.utf8_string());
  OpenChosenFiles(files);
}

void AddFolderCommand(wxWindow* parent) {
  wxDirDialog chooser(parent, wxString::FromUTF8(Tr("Select folder to add to playlist")), wxEmptyString,
                      wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return;
  AddChosenFolder(chooser.GetPath().utf8_string());
}

wxDialog* MakeOpenUrlDialog(wxWindow* parent) {
  auto* dialog = new wxDialog(parent, kOpenUrlDialogId, "Open URL");
  // Enter in the address is OK at once: the station starts without a wait.
  wxTextCtrl* edit = ui::BuildOneLineDialog(dialog, "Enter stream &URL (http/https):", kOpenUrlEditId, 400);
  edit->SetMaxLength(kMaxUrlChars);
  wxString copied = ClipboardText();
  if (LooksLikeStreamUrl(copied.utf8_string())) {
    edit->SetValue(copied.Left(kMaxUrlChars));
    edit->SelectAll();
  }
  edit->SetFocus();
  return dialog;
}

void AcceptOpenUrl(wxDialog* dialog) {
  // The edit is found by its id; without it, nothing is opened.
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kOpenUrlEditId));
  if (!edit) return;
  // The value is cut to the limit again before trimming, whatever the control allowed.
  wxString text = edit->GetValue().Left(kMaxUrlChars);
  // A copied address often carries a line end or a blank: they are not part of it.
  text.Trim(true).Trim(false);
  // An address that trims to nothing is ignored by OpenChosenUrl, so the playlist stays as it was.
  OpenChosenUrl(text.utf8_string());
}

void OpenUrlDialog(wxWindow* parent) {
  wxDialog* dialog = MakeOpenUrlDialog(parent);
  // The address is read before Destroy, which also destroys the edit.
  if (dialog->ShowModal() == wxID_OK) AcceptOpenUrl(dialog);
  dialog->Destroy();
}

}  // namespace playback

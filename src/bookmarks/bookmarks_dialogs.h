// The dialogs of bookmarks and the song history (wx). Their logic lives in bookmarks.cpp and the
// library database. UI thread only.
#pragma once

#include <functional>
#include <string>

class wxDialog;
class wxWindow;

namespace bookmarks {

// Dialog and control ids.
enum : int {
  kBookmarksDialogId = 810,
  kBookmarksListId = 811,
  kBookmarksShowId = 812,  // "Current file" / "All bookmarks"
  kSongHistoryDialogId = 991,
  kSongHistoryListId = 992,
  kSongHistoryCopyId = 993,
  kSongHistoryClearId = 994,
};

// The Bookmarks dialog (Ctrl+M), modal: Enter or a double click jumps to the selected bookmark
// and closes, Delete removes it, Escape or Close closes.
void BookmarksDialog(wxWindow* parent);
// The Song History dialog (Ctrl+Shift+H), modal: Copy or Ctrl+C puts the selected title on the
// clipboard, Clear empties the history after a Yes/No question, Escape or Close closes.
void SongHistoryDialog(wxWindow* parent);

// The dialogs built but not shown, for tests; the caller destroys them.
wxDialog* MakeBookmarksDialog(wxWindow* parent);
wxDialog* MakeSongHistoryDialog(wxWindow* parent);

// How the Song History dialog asks its Yes/No question: (owner, text, caption) → Yes. Tests put
// an answer in its place; an empty function restores the message box.
using YesNoQuestion = std::function<bool(wxWindow*, const std::string&, const std::string&)>;
void SetYesNoQuestionForTesting(YesNoQuestion ask);

}  // namespace bookmarks

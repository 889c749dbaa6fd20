// The playback dialogs: Jump to Time, the Tag box, open files, add folder, open URL and the
// Playlist Manager. wx-only; the logic they show lives in transport.cpp, now_playing.cpp and
// playlist_commands.cpp. UI thread only.
#pragma once

class wxDialog;
class wxWindow;

namespace playback {

// Dialog and control ids.
enum : int {
  kJumpDialogId = 660,
  kJumpEditId = 661,
  kTagDialogId = 910,
  kTagEditId = 911,
  kOpenUrlDialogId = 650,
  kOpenUrlEditId = 651,
  kPlaylistDialogId = 930,
  kPlaylistListId = 931,
  kPlaylistSaveId = 932,
};

// Jump to Time (J): the position in the box, all selected; OK seeks to the typed time when it
// is one ("1:30", "1:02:03" or seconds).
void JumpToTimeDialog(wxWindow* parent);
// The Tag box for field key 0..9 (Shift+1 .. Shift+0): the value, all selected, read-only.
void TagDialog(wxWindow* parent, int key);

// Open files (Ctrl+O): the chosen files (or playlists) replace the playlist and play.
void OpenFilesCommand(wxWindow* parent);
// Add folder (Ctrl+Shift+O): the chosen folder's audio files replace the playlist and play.
void AddFolderCommand(wxWindow* parent);
// Open URL (Ctrl+U): a copied http(s) address fills the box; OK plays what it holds.
void OpenUrlDialog(wxWindow* parent);
// The Playlist Manager (Ctrl+P), modal; it follows the current entry while it is open.
void PlaylistManagerDialog(wxWindow* parent);

// The Loaded Plugins report (Help menu) in a message box.
void LoadedPluginsBox(wxWindow* parent);
// The output devices as a popup menu (A), the device in use checked; choosing one switches to it.
// "No audio devices found" when the library lists none.
void DeviceMenuPopup(wxWindow* parent);

// The dialogs built but not shown, for tests; the caller destroys them.
wxDialog* MakeJumpToTimeDialog(wxWindow* parent);
wxDialog* MakeTagDialog(wxWindow* parent, int key);
// What OK does with the Jump to Time box's text: seeks when it is a time.
void AcceptJumpToTime(wxDialog* dialog);
wxDialog* MakeOpenUrlDialog(wxWindow* parent);
// What OK does with the Open URL box's text: a non-empty address becomes the playlist and plays.
void AcceptOpenUrl(wxDialog* dialog);
wxDialog* MakePlaylistManagerDialog(wxWindow* parent);

}  // namespace playback

// What the playlist commands do once the user has chosen: open files, add a folder, open a URL,
// and the Playlist Manager's edits (remove, paste, move) with their spoken results. The dialogs
// that ask live in playlist_dialog.cpp. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace playback {

// Open files: the chosen files in the dialog's order. Several files: playlist files are replaced
// by their entries, other files taken as they are. One file: a playlist file gives its entries;
// otherwise, with LoadFolder on, the supported files of its folder starting at it; else the file
// alone. The result replaces the playlist and its start plays.
void OpenChosenFiles(const std::vector<std::string>& files);

// Add folder: the folder's supported files, scanned in depth and sorted by full path, replace the
// playlist and the first plays; "N files loaded" or "No audio files found" is spoken.
void AddChosenFolder(const std::string& folder);

// Open URL: a non-empty text becomes the only entry and plays.
void OpenChosenUrl(const std::string& text);

// True when clipboard text should fill the Open URL box: it starts with "http://" or "https://"
// (any letter case).
bool LooksLikeStreamUrl(std::string_view text);

// Save in the Playlist Manager: writes the playlist as M3U and speaks "Playlist saved". False when
// the file could not be written (the caller shows the error).
bool SavePlaylistFile(const std::string& path);

// The name the Playlist Manager shows for an entry: a CUE sheet's track by its performer and
// title (CueTrackDisplayName); else the text after its last '/' or '\' (a URL shows its last path
// segment), or the whole entry when that would be empty.
std::string PlaylistDisplayName(const std::string& entry);
// The Playlist Manager's lines: "1. name", "2. name", ...
std::vector<std::string> PlaylistLines();

// Removes the entries at `selected` (indices in any order); the current index follows its entry
// and becomes -1 when the current entry goes. Speaks "N removed". Returns the line to select
// afterwards (the first removed index, or the new last line), -1 when the list is empty or
// nothing was removed.
int RemovePlaylistEntries(std::vector<int> selected);

// Inserts `entries` after line `caret` (at the end when caret is not a valid line); a current
// index at or after the insertion point moves with its entry. Speaks "N files pasted". Returns
// the first inserted index, or -1 when there was nothing to insert (then nothing is said).
int InsertPlaylistEntries(int caret, const std::vector<std::string>& entries);

// Moves the entries at `selected` one line up (direction -1) or down (+1) when the block is not
// already at that end; the current index follows its entry. Returns the moved lines' new indices
// (sorted), or an empty list when nothing moved.
std::vector<int> MovePlaylistEntries(std::vector<int> selected, int direction);

}  // namespace playback

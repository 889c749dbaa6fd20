// The YouTube audio cache and the folders YouTube files go to: the cache folder
// ($XDG_CACHE_HOME/Sonderlane/YouTubeCache), its files for a video (the cached audio, a refresh
// download waiting to replace it, the marker of a file fetched with the current options, the
// marker of a described audio track), its size and emptying; the Downloads folder for saved audio; the temporary folder's leftovers; the safe
// file name of a title and yt-dlp's arguments for the three downloads.
// Identifiers given here are already cleaned of shell characters (StripShellChars). Any thread:
// every function works on the file system only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace youtube {

// The cache folder, made with its parents; empty when there is no home to put it in.
std::string CacheFolder();
// The Downloads folder for saved audio: the user's Downloads folder, then Sonderlane/YouTube,
// made when missing; empty when it cannot be named.
std::string YouTubeDownloadsFolder();
// The temporary folder of YouTube downloads: $TMPDIR (else /tmp), then Sonderlane. Not made.
std::string YouTubeTempFolder();

// The cached audio of `id`: the first of yt-<id>.m4a, .mp4, .aac, .mp3, .webm, .opus that exists
// in the cache folder; empty when none.
std::string FindCachedFile(const std::string& id);
// The refresh download waiting for `id`: yt-<id>.refresh.m4a, .mp4, .aac or .mp3; empty when none.
std::string FindRefreshFile(const std::string& id);
// The marker yt-<id>.v2: the cached audio was fetched with the current options (chapters).
bool HasCurrentMarker(const std::string& id);
// Creates (or empties) the marker; false when it could not be written.
bool WriteCurrentMarker(const std::string& id);
// The marker yt-<id>.ad: the cached audio is an audio-description track.
bool HasDescriptionMarker(const std::string& id);
// Writes the marker when `described`, else deletes it.
void SetDescriptionMarker(const std::string& id, bool described);
// Swaps a waiting refresh file in: the cached audio of another name is deleted, the refresh file
// renamed to yt-<id> with its own extension, and the marker written once the rename succeeded;
// the description marker follows the refresh's format note when it left one. Nothing when no
// refresh file waits.
void ApplyCacheRefresh(const std::string& id);

// The bytes of every file named yt-*.* in the cache folder, and deleting them: the count deleted.
std::uint64_t YouTubeCacheSize();
int ClearYouTubeCache();
// Deletes every file yt-*.* in the temporary folder, then the folder when it is empty.
void CleanYouTubeTemp();

// A title as a file name: the double quote and * / : < > ? \ | become spaces, control characters
// go, white space is trimmed at both ends, at most 150 characters (whole UTF-8 characters); empty
// becomes "video".
std::string SafeFileName(std::string_view title);

// The watch page of `id` on the video site at `watch_host` (scheme and host, no trailing '/').
std::string WatchAddress(const std::string& watch_host, const std::string& id);

// yt-dlp's format choice (-f): the m4a audio, else AAC audio, else format 140; with
// `prefer_description`, a described audio track first (its note says "descriptive" or its language
// ends in "-desc"): in m4a, else in any form, then the same chain.
std::string AudioFormatChoice(bool prefer_description);

// yt-dlp's arguments (after the program) for downloading `id` into the cache, refreshing it in the
// background, and saving it to `base` (a path without extension) in the Downloads folder. The
// three print a progress line per update and write the chosen format's note and language to the
// download's format note file (below); `prefer_description` as for AudioFormatChoice. The address
// given is the watch page of `id` at `watch_host`.
std::vector<std::string> CacheDownloadArguments(const std::string& id, const std::string& watch_host,
                                                bool prefer_description);
std::vector<std::string> RefreshDownloadArguments(const std::string& id, const std::string& watch_host,
                                                  bool prefer_description);
std::vector<std::string> SaveDownloadArguments(const std::string& id, const std::string& base,
                                               const std::string& watch_host, bool prefer_description);
// The format note files of those downloads, in the cache folder: yt-<id>.format,
// yt-<id>.refresh.format and yt-<id>.save.format; empty when there is no cache folder.
std::string CacheFormatNoteFile(const std::string& id);
std::string RefreshFormatNoteFile(const std::string& id);
std::string SaveFormatNoteFile(const std::string& id);
// A line "<format note>|<language>" names an audio-description track.
bool IsDescribedFormat(std::string_view note_line);
// Reads a format note file (its last line) and deletes it: true when it names an
// audio-description track; false when it is missing.
bool TakeFormatNote(const std::string& path);
// The first existing file of `base` plus .m4a, .mp4, .aac, .mp3, .webm, .opus; empty when none.
std::string FindSavedFile(const std::string& base);

}  // namespace youtube

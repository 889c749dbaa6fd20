// The YouTube audio cache and the folders YouTube files go to: the cache folder
// ($XDG_CACHE_HOME/Sonderlane/YouTubeCache), its files for a video (the cached audio, a refresh
// download waiting to replace it, the marker of a file fetched with the current options), its size
// and emptying; the Downloads folder for saved audio; the temporary folder's leftovers; the safe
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
// Swaps a waiting refresh file in: the cached audio of another name is deleted, the refresh file
// renamed to yt-<id> with its own extension, and the marker written once the rename succeeded.
// Nothing when no refresh file waits.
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

// yt-dlp's arguments (after the program) for downloading `id` into the cache, refreshing it in the
// background, and saving it to `base` (a path without extension) in the Downloads folder; the
// address given is the watch page of `id` at `watch_host`.
std::vector<std::string> CacheDownloadArguments(const std::string& id, const std::string& watch_host);
std::vector<std::string> RefreshDownloadArguments(const std::string& id, const std::string& watch_host);
std::vector<std::string> SaveDownloadArguments(const std::string& id, const std::string& base,
                                               const std::string& watch_host);
// The first existing file of `base` plus .m4a, .mp4, .aac, .mp3, .webm, .opus; empty when none.
std::string FindSavedFile(const std::string& base);

}  // namespace youtube

// Playing a YouTube video's audio through the audio engine, so every effect applies: from the
// cache when it holds the video (a cached file without chapters is refreshed in the background
// and the new one taken into use at the next play), else downloaded into the cache by yt-dlp
// first. Saving a video's audio to the Downloads folder. yt-dlp always runs on a worker: the
// window answers keys while it downloads, and the announcements come in their order ("Downloading
// audio", then "Playing"); how far they have come is in the progress record (youtube_progress).
// A video's audio-description track is fetched when it has one and [Video]
// PreferAudioDescription is on, and the announcements say so. Streaming through the video engine while the cache fills, and the video
// mode, are not part of this version: they say so. UI thread only.
#pragma once

#include <string>

namespace youtube {

// Plays the video `id`. "Playing from cache" at once for a cached video; otherwise "Downloading
// audio" and, when the download ends, "Playing" or "Failed to play this video". A described
// track adds ", audio description" to "Playing" and "Playing from cache". A new play
// abandons a download still running for an earlier one.
void PlayYouTubeVideo(const std::string& id);
// Saves the audio of `id` as the safe file name of `title` in the Downloads folder: "Downloading",
// then "Downloaded: <file name>" ("Downloaded with audio description: <file name>" for a
// described track) or "Download failed".
void SaveYouTubeAudio(const std::string& id, const std::string& title);

// Cancels the downloads and refreshes under way and waits for their threads (at exit; tests).
void StopYouTubeDownloads();
// Tests: a play's or save's download runs, and refreshes started in this run.
bool YouTubeDownloadPending();
int YouTubeRefreshesStarted();

}  // namespace youtube

// Playing a YouTube video's audio through the audio engine, so every effect applies: from the
// cache when it holds the video (a cached file without chapters is refreshed in the background
// and the new one taken into use at the next play); else, with the video engine, streamed through
// it (sound only) at once while yt-dlp fills the cache, then switched to the cached file at the
// position heard; else downloaded into the cache first. The video mode plays the watch page with
// picture through the video engine. Saving a video's audio to the Downloads folder. yt-dlp
// always runs on a worker: the window answers keys while it downloads, and the announcements come
// in their order ("Downloading audio", then "Playing"); how far they have come is in the progress record (youtube_progress).
// A video's audio-description track is fetched when it has one and [Video]
// PreferAudioDescription is on, and the announcements say so. UI thread only.
#pragma once

#include <string>

namespace youtube {

// Plays the video `id`. In the video mode: "Playing video" or "Failed to load video". "Playing
// from cache" at once for a cached video. Otherwise, with the video engine, "Streaming, effects
// will activate shortly" and, once the download ends, "Effects activated" (a stream the engine
// cannot play says "Downloading audio" and the download plays when it ends); without it,
// "Downloading audio" and, when the download ends, "Playing" or "Failed to play this video". A
// new play abandons the download of an earlier one, and the switch of a stream. A described track adds ", audio description" to "Playing" and "Playing from cache".
void PlayYouTubeVideo(const std::string& id);
// Saves the audio of `id` as the safe file name of `title` in the Downloads folder: "Downloading",
// then "Downloaded: <file name>" ("Downloaded with audio description: <file name>" for a
// described track) or "Download failed".
void SaveYouTubeAudio(const std::string& id, const std::string& title);

// Cancels the downloads and refreshes under way and waits for their threads (at exit; tests).
void StopYouTubeDownloads();
// Tests: a play's, stream's or save's download runs, and refreshes started in this run.
bool YouTubeDownloadPending();
int YouTubeRefreshesStarted();

}  // namespace youtube

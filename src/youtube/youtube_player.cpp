// The YouTube player: the cached file or a download into the cache, opened by the audio engine;
// background refreshes of cached files without chapters; saves to the Downloads folder.
#include "youtube_player.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "chapters.h"
#include "log.h"
#include "player.h"
#include "shell.h"
#include "speech.h"
#include "tr.h"
#include "transport.h"
#include "video_backend.h"
#include "video_engine.h"
#include "video_settings.h"
#include "worker_threads.h"
#include "youtube_cache.h"
#include "youtube_progress.h"
#include "youtube_search.h"
#include "youtube_settings.h"

namespace youtube {

namespace {

// A download of a few minutes of audio takes seconds; a stalled one is given up after this.
constexpr int kDownloadTimeoutMs = 30 * 60 * 1000;

std::unique_ptr<ui::WorkerThreads> g_workers;
ui::PendingRequest g_play;           // the one play waiting for its download
int g_saves = 0;                     // saves under way
std::set<std::string> g_refreshing;  // identifiers whose refresh runs
int g_refreshes_started = 0;

// Streaming: the video heard through the video engine while its download fills the cache, and
// whether the switch to the cached file is still wanted. A new play clears the flag, so the
// download of a video left behind switches nothing.
std::atomic<bool> g_upgrade_pending{false};
std::string g_streaming_id;     // UI thread
std::string g_streaming_page;   // the watch address the engine was given
bool g_stream_failed = false;   // the engine could not play the stream: the download alone is awaited
int g_upgrades_running = 0;     // upgrade downloads not yet ended (tests)

ui::WorkerThreads& Workers() {
  if (!g_workers) g_workers = std::make_unique<ui::WorkerThreads>();
  return *g_workers;
}

// Whether a described audio track is fetched when the video has one. Read on the UI thread and
// handed to the worker.
bool PreferDescription() { return video::Settings().PreferAudioDescription; }

// Runs a download of yt-dlp with its progress lines fed to the record, and reads the chosen
// format's note afterwards (deleting the file): true when it was an audio-description track.
bool RunDownload(const std::string& ytdlp, const std::vector<std::string>& args, const std::string& note_file,
                 DownloadProgress& progress, const net::CancelToken& cancel, YtDlpOutput* out) {
  if (!note_file.empty()) std::remove(note_file.c_str());  // a note left by a run that was killed
  *out = RunYtDlp(ytdlp, args, kDownloadTimeoutMs, &cancel,
                  [&progress](std::string_view line) { progress.OnLine(line); });
  return TakeFormatNote(note_file);
}

// Opens `path` as the player's media and refreshes the window; true when it plays.
bool OpenCached(const std::string& path) {
  const bool ok = playback::OpenMedia(path).ok();
  shell::RefreshTitleAndStatus();
  return ok;
}

void ScheduleCacheRefresh(const std::string& id) {
  if (HasCurrentMarker(id) || !FindRefreshFile(id).empty() || g_refreshing.count(id)) return;
  const std::string ytdlp = Settings().YtdlpPath;
  if (!IsYtDlpAvailable(ytdlp)) return;
  g_refreshing.insert(id);
  const auto work = [id, ytdlp, host = Settings().WatchHost, prefer = PreferDescription()](const net::CancelToken& cancel) {
    std::remove(RefreshFormatNoteFile(id).c_str());  // its note is read when the refresh is swapped in
    RunYtDlp(ytdlp, RefreshDownloadArguments(id, host, prefer), kDownloadTimeoutMs, &cancel);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([id] { g_refreshing.erase(id); }));
  };
  if (Workers().Start(work)) {
    ++g_refreshes_started;
  } else {
    g_refreshing.erase(id);
  }
}

// Plays what the cache holds for `id`; false when it holds nothing the engine can open.
bool PlayFromCache(const std::string& id) {
  if (FindCachedFile(id).empty()) return false;
  ApplyCacheRefresh(id);
  const std::string cached = FindCachedFile(id);
  if (cached.empty() || !OpenCached(cached)) return false;
  Speak(HasDescriptionMarker(id) ? Tr("Playing from cache, audio description") : Tr("Playing from cache"));
  if (playback::Chapters().empty()) {
    ScheduleCacheRefresh(id);
  } else {
    WriteCurrentMarker(id);
  }
  return true;
}

// The worker's part of a download into the cache: the cached file afterwards, or empty. The
// description marker says whether it is an audio-description track.
std::string DownloadToCache(const std::string& id, const std::string& ytdlp, const std::string& host,
                            bool prefer_description, const net::CancelToken& cancel) {
  if (std::string found = FindCachedFile(id); !found.empty()) return found;
  if (!IsYtDlpAvailable(ytdlp)) return {};
  DownloadProgress progress(DownloadKind::Play, {});
  YtDlpOutput out;
  const bool described = RunDownload(ytdlp, CacheDownloadArguments(id, host, prefer_description),
                                     CacheFormatNoteFile(id), progress, cancel, &out);
  if (out.cancelled || cancel.Cancelled()) return {};
  if (out.timed_out) LogFailure("YOUTUBE", "download", "yt-dlp did not finish the download of " + id);
  std::string found = FindCachedFile(id);
  if (!found.empty()) {
    WriteCurrentMarker(id);
    SetDescriptionMarker(id, described);
  }
  return found;
}

// The video engine can stream: it is registered with playback and its library loads.
bool CanStream() {
  playback::VideoBackend* video = playback::Video();
  return video && video->Available();
}

// The stream of the switch still plays: nothing else was opened, and it was not stopped.
bool StillStreaming() {
  return playback::Player().kind == playback::MediaKind::Video &&
         video::VideoLoadedTarget() == g_streaming_page;
}

// The engine could not play what it was given. While the download for the same video goes on,
// the user is told to wait for it rather than that the video failed.
bool OnStreamFailed(const std::string& target) {
  if (!g_upgrade_pending.load() || target != g_streaming_page) return false;
  g_stream_failed = true;
  Speak(Tr("Downloading audio"));
  return true;
}

// The upgrade download ended: the cached file replaces the stream at the position heard, or
// plays from the start when the stream had failed. Nothing when another video was chosen since,
// or the user stopped or opened something else.
void OnYouTubeReady(const std::string& id, const std::string& cached) {
  if (id != g_streaming_id || !g_upgrade_pending.exchange(false)) return;
  if (cached.empty()) {
    // Streaming goes on; only a stream that failed as well leaves nothing to hear.
    if (g_stream_failed) Speak(Tr("Failed to play this video"));
    return;
  }
  if (g_stream_failed) {
    if (OpenCached(cached)) {
      Speak(HasDescriptionMarker(id) ? Tr("Playing, audio description") : Tr("Playing"));
    } else {
      Speak(Tr("Failed to play this video"));
    }
    return;
  }
  if (!StillStreaming()) return;
  const double position = playback::GetPosition();
  const bool paused = video::VideoIsPaused();
  playback::LeaveVideo();  // stops the engine; the next load decides audio or picture again
  if (!OpenCached(cached)) {
    Speak(Tr("Failed to play this video"));
    return;
  }
  if (position > 1.0) playback::SeekAbsolute(position);
  if (paused) playback::PauseCommand();
  Speak(Tr("Effects activated"));
}

// Streams `id` through the video engine, sound only, and downloads it into the cache on a worker
// meanwhile; false when the engine would not take the stream.
bool StartStreaming(const std::string& id) {
  const std::string page = WatchAddress(Settings().WatchHost, id);
  video::VideoSetStreamFormat(AudioFormatChoice(PreferDescription()));
  video::SetYtdlpPath(Settings().YtdlpPath);
  video::SetLoadFailureListener(OnStreamFailed);
  if (!playback::OpenVideo(page, 0, false).ok()) return false;
  shell::RefreshTitleAndStatus();
  Speak(Tr("Streaming, effects will activate shortly"));
  g_streaming_id = id;
  g_streaming_page = page;
  g_stream_failed = false;
  g_upgrade_pending.store(true);
  const auto work = [id, ytdlp = Settings().YtdlpPath, host = Settings().WatchHost,
                     prefer = PreferDescription()](const net::CancelToken& cancel) {
    std::string path = DownloadToCache(id, ytdlp, host, prefer, cancel);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([id, path] {
      --g_upgrades_running;
      OnYouTubeReady(id, path);
    }));
  };
  if (Workers().Start(work)) {
    ++g_upgrades_running;
  } else {
    // Streaming goes on to its end without the switch.
    g_upgrade_pending.store(false);
    LogFailure("YOUTUBE", "stream", "No worker for the download of " + id + "; streaming only");
  }
  return true;
}

}  // namespace

void PlayYouTubeVideo(const std::string& video) {
  CleanYouTubeTemp();
  g_play.Cancel();  // a download still running for an earlier video is abandoned
  g_upgrade_pending.store(false);  // and so is the switch of a stream still playing
  const std::string id = StripShellChars(video);
  if (id.empty()) {
    Speak(Tr("Failed to play this video"));
    return;
  }
  if (Settings().VideoMode) {
    video::VideoSetStreamFormat("");  // the picture too: yt-dlp's own choice
    video::SetYtdlpPath(Settings().YtdlpPath);
    const playback::OpenResult opened = playback::OpenVideo(WatchAddress(Settings().WatchHost, id));
    shell::RefreshTitleAndStatus();
    if (opened.ok()) {
      Speak(Tr("Playing video"));
    } else if (!playback::FailureIsSpoken(opened.error)) {
      Speak(Tr("Failed to load video"));
    }
    return;
  }
  if (PlayFromCache(id)) return;
  if (CanStream() && StartStreaming(id)) return;

  Speak(Tr("Downloading audio"));
  const unsigned job = g_play.Begin();
  const std::string ytdlp = Settings().YtdlpPath;
  const auto work = [job, id, ytdlp, host = Settings().WatchHost,
                     prefer = PreferDescription()](const net::CancelToken& cancel) {
    std::string path = DownloadToCache(id, ytdlp, host, prefer, cancel);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([job, id, path] {
      if (!g_play.Finish(job)) return;  // another video was chosen meanwhile
      if (!path.empty() && OpenCached(path)) {
        Speak(HasDescriptionMarker(id) ? Tr("Playing, audio description") : Tr("Playing"));
      } else {
        Speak(Tr("Failed to play this video"));
      }
    }));
  };
  std::shared_ptr<net::CancelToken> cancel = Workers().Start(work);
  if (!cancel) {
    g_play.Finish(job);
    Speak(Tr("Failed to play this video"));
    return;
  }
  g_play.Attach(std::move(cancel));
}

void SaveYouTubeAudio(const std::string& video, const std::string& title) {
  const std::string id = StripShellChars(video);
  if (id.empty()) {
    Speak(Tr("Cannot download this item"));
    return;
  }
  Speak(Tr("Downloading"));
  const std::string ytdlp = Settings().YtdlpPath;
  const std::string folder = YouTubeDownloadsFolder();
  const std::string base = folder.empty() ? std::string() : folder + "/" + SafeFileName(title);
  const auto work = [id, ytdlp, base, host = Settings().WatchHost, prefer = PreferDescription(),
                     name = title.empty() ? id : title](const net::CancelToken& cancel) {
    std::string saved;
    bool described = false;
    if (!base.empty() && IsYtDlpAvailable(ytdlp)) {
      DownloadProgress progress(DownloadKind::Save, name);
      YtDlpOutput out;
      described = RunDownload(ytdlp, SaveDownloadArguments(id, base, host, prefer), SaveFormatNoteFile(id), progress,
                              cancel, &out);
      if (cancel.Cancelled()) return;
      saved = FindSavedFile(base);
    }
    shell::PostTask(shell::UiTask([saved, described] {
      --g_saves;
      if (saved.empty()) {
        Speak(Tr("Download failed"));
      } else {
        const std::string file = saved.substr(saved.find_last_of('/') + 1);
        Speak((described ? Tr("Downloaded with audio description: ") : Tr("Downloaded: ")) + file);
      }
    }));
  };
  if (!Workers().Start(work)) {
    Speak(Tr("Download failed"));
    return;
  }
  ++g_saves;
}

void StopYouTubeDownloads() {
  g_play.Cancel();
  g_upgrade_pending.store(false);
  g_upgrades_running = 0;
  video::SetLoadFailureListener(nullptr);
  g_workers.reset();  // cancels every download and waits for its thread
  g_saves = 0;
  g_refreshing.clear();
}

bool YouTubeDownloadPending() { return g_play.Pending() || g_saves > 0 || g_upgrades_running > 0; }
int YouTubeRefreshesStarted() { return g_refreshes_started; }

}  // namespace youtube

// The YouTube player: the cached file or a download into the cache, opened by the audio engine;
// background refreshes of cached files without chapters; saves to the Downloads folder.
#include "youtube_player.h"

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
  const auto work = [id, ytdlp, prefer = PreferDescription()](const net::CancelToken& cancel) {
    std::remove(RefreshFormatNoteFile(id).c_str());  // its note is read when the refresh is swapped in
    RunYtDlp(ytdlp, RefreshDownloadArguments(id, prefer), kDownloadTimeoutMs, &cancel);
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
std::string DownloadToCache(const std::string& id, const std::string& ytdlp, bool prefer_description,
                            const net::CancelToken& cancel) {
  if (std::string found = FindCachedFile(id); !found.empty()) return found;
  if (!IsYtDlpAvailable(ytdlp)) return {};
  DownloadProgress progress(DownloadKind::Play, {});
  YtDlpOutput out;
  const bool described = RunDownload(ytdlp, CacheDownloadArguments(id, prefer_description), CacheFormatNoteFile(id),
                                     progress, cancel, &out);
  if (out.cancelled || cancel.Cancelled()) return {};
  if (out.timed_out) LogFailure("YOUTUBE", "download", "yt-dlp did not finish the download of " + id);
  std::string found = FindCachedFile(id);
  if (!found.empty()) {
    WriteCurrentMarker(id);
    SetDescriptionMarker(id, described);
  }
  return found;
}

}  // namespace

void PlayYouTubeVideo(const std::string& video) {
  CleanYouTubeTemp();
  g_play.Cancel();  // a download still running for an earlier video is abandoned
  if (Settings().VideoMode) {
    LogWrite("YOUTUBE", "Video mode: playing with picture is not available in this version");
    Speak(Tr("This feature is not available yet."));
    return;
  }
  const std::string id = StripShellChars(video);
  if (id.empty()) {
    Speak(Tr("Failed to play this video"));
    return;
  }
  if (PlayFromCache(id)) return;

  Speak(Tr("Downloading audio"));
  const unsigned job = g_play.Begin();
  const std::string ytdlp = Settings().YtdlpPath;
  const auto work = [job, id, ytdlp, prefer = PreferDescription()](const net::CancelToken& cancel) {
    std::string path = DownloadToCache(id, ytdlp, prefer, cancel);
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
  const auto work = [id, ytdlp, base, prefer = PreferDescription(),
                     name = title.empty() ? id : title](const net::CancelToken& cancel) {
    std::string saved;
    bool described = false;
    if (!base.empty() && IsYtDlpAvailable(ytdlp)) {
      DownloadProgress progress(DownloadKind::Save, name);
      YtDlpOutput out;
      described = RunDownload(ytdlp, SaveDownloadArguments(id, base, prefer), SaveFormatNoteFile(id), progress,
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
  g_workers.reset();  // cancels every download and waits for its thread
  g_saves = 0;
  g_refreshing.clear();
}

bool YouTubeDownloadPending() { return g_play.Pending() || g_saves > 0; }
int YouTubeRefreshesStarted() { return g_refreshes_started; }

}  // namespace youtube

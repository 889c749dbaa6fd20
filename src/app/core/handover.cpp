// The running instance's side of the hand-over: taking records, the start-up window and the
// pending batch; the command-line files of a starting instance.
#include "handover.h"

#include <sys/stat.h>

#include <utility>

#include "app_settings.h"
#include "playback_settings.h"
#include "playlist.h"
#include "playlist_files.h"
#include "single_instance.h"

namespace {

// Routes paths that later instances hand over. During start-up a path joins the current playlist
// at once. Otherwise it goes into the PendingFiles batch, and OpenPendingFiles later turns that
// batch into the new playlist. ReceiveHandOver fills the batch and returns the timer delay to the
// caller. OpenPendingFiles empties the batch when that timer fires.
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string>& PendingFiles() {
  static std::vector<std::string> files;
  return files;
}

int ReceiveHandOver(int dw_data, const std::string& path, double ms_since_creation) {
  if ((dw_data != 1 && dw_data != 2) || !Exists(path)) return kNoOpenPendingTimer;
  const app::AppSettings& s = app::Settings();
  std::vector<std::string>& playlist = playback::ThePlaylist().entries;
  // With batching on, a record arriving 120 ms after window creation and a non-empty playlist
  // joins the playlist directly. The same record at 400 ms, or with an empty playlist, goes to the
  // pending batch instead.
  if (!s.DisableBatchDelay && ms_since_creation < kStartUpWindowMs && !playlist.empty()) {
    playback::AppendOpenedPath(path, playlist);
    return kNoOpenPendingTimer;
  }
  playback::AppendOpenedPath(path, PendingFiles());
  return s.DisableBatchDelay ? 0 : kOpenPendingDelayMs;
}

bool OpenPendingFiles() {
  std::vector<std::string> pending = std::exchange(PendingFiles(), {});
  if (pending.empty()) return false;
  int start = 0;
  if (playback::Settings().LoadFolder && pending.size() == 1) {
    std::vector<std::string> folder;
    start = playback::LoadFolderOf(pending.front(), folder);
    pending = std::move(folder);
  }
  playback::ReplacePlaylist(std::move(pending));
  playback::PlayItem(start, true);
  return true;
}

namespace instance {

std::vector<std::string> CollectCommandLineFiles(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& path : ExistingPathArguments(args)) playback::AppendOpenedPath(path, files);
  return files;
}

}  // namespace instance

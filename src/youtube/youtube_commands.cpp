// The YouTube subsystem's command rows.
#include "youtube_commands.h"

#include "commands.h"
#include "youtube_cache_command.h"
#include "youtube_diagnostic.h"
#include "youtube_progress.h"
#include "youtube_window.h"

namespace youtube {

namespace {

// These adapt the registry's handler signature; only the window and the cache command use the
// context's parent window.
void OpenWindow(const ui::CommandContext& c) { OpenYouTubeWindow(c.parent); }

void TestPlayback(const ui::CommandContext&) { TestYouTubePlaybackCommand(); }

void ClearCache(const ui::CommandContext& c) { ClearYouTubeCacheCommand(c.parent); }

void SayProgress(const ui::CommandContext&) { SpeakDownloadProgress(); }

}  // namespace

ui::CommandRows YouTubeCommands() {
  // Each row gives the command id twice and its handler; the playback check and the progress
  // report carry ui::kWhileBusy, the other two do not.
  return {
      {cmd::kYouTube, cmd::kYouTube, OpenWindow},
      {cmd::kTestYouTube, cmd::kTestYouTube, TestPlayback, ui::kWhileBusy},
      {cmd::kClearYouTubeCache, cmd::kClearYouTubeCache, ClearCache},
      {cmd::kYouTubeDownloadProgress, cmd::kYouTubeDownloadProgress, SayProgress, ui::kWhileBusy},
  };
}

}  // namespace youtube

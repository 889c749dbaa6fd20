// The YouTube subsystem's command rows.
#include "youtube_commands.h"

#include "commands.h"
#include "youtube_diagnostic.h"

namespace youtube {

namespace {

void TestPlayback(const ui::CommandContext&) { TestYouTubePlaybackCommand(); }

}  // namespace

ui::CommandRows YouTubeCommands() {
  return {
      {cmd::kTestYouTube, cmd::kTestYouTube, TestPlayback, ui::kWhileBusy},
  };
}

}  // namespace youtube

// The video subsystem's command rows. The video engine is not part of the program yet, so no
// video is ever loaded: the dispatcher answers these commands with "No video playing", and a
// loaded video (once the engine exists) would hear that the feature is not available yet.
#include "video_commands.h"

#include "commands.h"
#include "speech.h"
#include "tr.h"

namespace video {

namespace {

void NotBuilt(const ui::CommandContext&) { Speak(Tr("This feature is not available yet.")); }

}  // namespace

ui::CommandRows VideoCommands() {
  using ui::kNeedsVideo;
  using ui::kNeedsVideoArea;
  using ui::kWhileBusy;
  return {
      {cmd::kFullscreen, cmd::kFullscreen, NotBuilt, kNeedsVideoArea | kWhileBusy},
      {cmd::kCycleSubtitles, cmd::kSubtitlesOff, NotBuilt, kNeedsVideo | kWhileBusy},
      {cmd::kCycleAudioTrack, cmd::kCycleAudioTrack, NotBuilt, kNeedsVideo | kWhileBusy},
      {cmd::kCycleAspect, cmd::kCycleAspect, NotBuilt, kNeedsVideo | kWhileBusy},
      {cmd::kScreenshot, cmd::kScreenshot, NotBuilt, kNeedsVideo | kWhileBusy},
  };
}

}  // namespace video

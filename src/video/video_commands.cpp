// The video subsystem's command rows: full screen (while the video area shows), subtitles, audio
// tracks, the aspect ratio and screenshots (while a video is loaded). The dispatcher refuses them
// with "No video playing" otherwise.
#include "video_commands.h"

#include <string>

#include "commands.h"
#include "video_engine.h"

namespace video {

namespace {

void Fullscreen(const ui::CommandContext&) { ToggleFullscreen(); }

void Subtitles(const ui::CommandContext& context) {
  switch (context.id) {
    case cmd::kCycleSubtitles:
      VideoCycleSubtitles();
      break;
    case cmd::kLoadSubtitles:
      if (VideoHost* host = CurrentVideoHost()) {
        const std::string path = host->ChooseSubtitleFile();
        if (!path.empty()) VideoLoadSubtitle(path);
      }
      break;
    case cmd::kSubtitlesOff:
      VideoSubtitlesOff();
      break;
    default:
      break;
  }
}

void AudioTrack(const ui::CommandContext&) { VideoCycleAudioTrack(); }
void Aspect(const ui::CommandContext&) { VideoCycleAspect(); }
void Screenshot(const ui::CommandContext&) { VideoScreenshot(); }

}  // namespace

ui::CommandRows VideoCommands() {
  using ui::kNeedsVideo;
  using ui::kNeedsVideoArea;
  using ui::kWhileBusy;
  return {
      {cmd::kFullscreen, cmd::kFullscreen, Fullscreen, kNeedsVideoArea | kWhileBusy},
      {cmd::kCycleSubtitles, cmd::kSubtitlesOff, Subtitles, kNeedsVideo | kWhileBusy},
      {cmd::kCycleAudioTrack, cmd::kCycleAudioTrack, AudioTrack, kNeedsVideo | kWhileBusy},
      {cmd::kCycleAspect, cmd::kCycleAspect, Aspect, kNeedsVideo | kWhileBusy},
      {cmd::kScreenshot, cmd::kScreenshot, Screenshot, kNeedsVideo | kWhileBusy},
  };
}

}  // namespace video

// Playing and saving a YouTube video: not in this version yet, and said so.
#include "youtube_actions.h"

#include "log.h"
#include "speech.h"
#include "tr.h"

namespace youtube {

void PlayYouTubeVideo(const std::string& id) {
  LogWrite("YOUTUBE", "Play " + id + ": the YouTube player is not available in this version");
  Speak(Tr("This feature is not available yet."));
}

void SaveYouTubeAudio(const std::string& id) {
  LogWrite("YOUTUBE", "Save " + id + ": saving YouTube audio is not available in this version");
  Speak(Tr("This feature is not available yet."));
}

}  // namespace youtube

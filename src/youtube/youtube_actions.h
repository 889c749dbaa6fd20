// What the YouTube window does with a video: play it, or save its audio to the Downloads folder.
// The YouTube player is not part of this version yet: both say so, and the window calls them as
// it will call the player. UI thread only.
#pragma once

#include <string>

namespace youtube {

// Plays the video `id` (an identifier of the video site).
void PlayYouTubeVideo(const std::string& id);
// Saves the audio of the video `id` to the Downloads folder.
void SaveYouTubeAudio(const std::string& id);

}  // namespace youtube

// Transport: play, pause, stop, seeking by the selected unit, volume and mute, spoken times,
// and the clock text. While a video is loaded they act on the video engine (video_backend.h).
// UI thread only.
#pragma once

#include <string>

namespace playback {

// The playback position in seconds: the video engine's while a video is loaded, else the tempo
// processor's when it is active, else 0.
double GetPosition();
// Seeks to `seconds`, clamped to the media.
void SeekAbsolute(double seconds);
// Seeks by `delta` seconds within the media; nothing for live streams or while opening.
void SeekRelative(double delta);

// Play and Play/Pause, which may open the current entry, are in playlist.h.
void PauseCommand();
// Stops: a stream still connecting is abandoned; a video is stopped and its area hidden, leaving
// nothing loaded; a live stream is released entirely; other audio stops and goes back to its
// start, staying loaded.
void StopCommand();
// The Stop key: as StopCommand, or "Nothing playing" when nothing is loaded or connecting.
void StopKey();

// The master volume (0..1, or 0..4 when amplification is allowed), spoken when wanted.
void SetVolume(float value);
void VolumeUp();
void VolumeDown();
void ToggleMute();

void SpeakElapsed();
void SpeakRemaining();
void SpeakTotal();

// "h:m:s", "m:s" or seconds typed in the Jump to Time box; -1 when it is none of them.
double ParseJumpTime(const std::string& text);

// "%d:%02d" below an hour, else "%d:%02d:%02d"; negative seconds count as 0.
std::string FormatClock(double seconds);

}  // namespace playback

// The video engine as playback sees it. The video subsystem lies above playback and registers
// its engine here at start-up (video::RegisterVideoBackend); playback then opens video files
// through it and sends its transport there while a video is loaded. With none registered, or
// with the engine's library absent, video files get the missing-video-engine message.
// UI thread only.
#pragma once

#include <string>

namespace playback {

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;

  // The engine's library can be loaded (the first call loads it; the answer is kept).
  virtual bool Available() = 0;

  enum class LoadResult { Loaded, EngineFailed, LoadFailed };
  // Starts the engine when it is not running and loads `target` (a file or an address), starting
  // at `start_seconds` (0 = the beginning). With `picture` the video area shows; without, it is
  // hidden and only the sound is decoded. Loading goes on after this returns; the engine tells
  // the UI thread when the file ends or fails.
  virtual LoadResult Load(const std::string& target, double start_seconds, bool picture) = 0;
  // Empties the engine and hides the video area (leaving full screen first).
  virtual void Stop() = 0;

  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void TogglePause() = 0;
  virtual void SeekRelative(double seconds) = 0;
  virtual void SeekAbsolute(double seconds) = 0;
  // Volume as a factor (1.0 = 100 %).
  virtual void SetVolume(float factor) = 0;
  virtual void SetMute(bool muted) = 0;

  // What the engine last reported.
  virtual double Position() = 0;
  virtual double Duration() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsPlaying() = 0;
  // The engine's title of what plays; empty when it has none.
  virtual std::string MediaTitle() = 0;
};

// The engine in use; null stops video (the video subsystem's shutdown, tests).
void SetVideoBackend(VideoBackend* backend);
// The engine registered, or null.
VideoBackend* Video();
// A video is loaded: the player's kind is Video and an engine is registered.
VideoBackend* LoadedVideo();

}  // namespace playback

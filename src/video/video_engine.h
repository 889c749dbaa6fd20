// The video engine: libmpv, loaded at run time when the system has it, with one player that draws
// into the main window's video area and never takes keys itself. It owns the player, its options,
// the event thread that reports position, duration, pause and the end of a file, and every
// operation the program performs on video, with their announcements. playback reaches it through
// the backend it registers (RegisterVideoBackend); the main window gives it its video area
// (SetVideoHost).
//
// Threads: every operation runs on the UI thread. The event thread only waits for the library's
// events, stores the observed values (atomics, read from any thread) and posts tasks to the UI
// thread: the end of a file (the next-track command follows), a file that failed, a file loaded
// (its audio-description track is chosen there).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace video {

// What the main window does around video. The main window implements it; tests may leave it
// unset (then the player opens no window of its own only when its output is "null").
class VideoHost {
 public:
  virtual ~VideoHost() = default;
  // Shows the video area; a window smaller than 640 × 400 grows to 854 × 530 where it stands.
  virtual void ShowVideoArea() = 0;
  // Leaves full screen, hides the video area and brings the window back to 500 × 150.
  virtual void HideVideoArea() = 0;
  // The X11 window id of the video area once shown; 0 when there is none (no X11 display).
  virtual std::int64_t VideoWindowId() = 0;
  // Full screen on or off, spoken ("Fullscreen", "Windowed").
  virtual void ToggleFullscreen() = 0;
  // The subtitle file the user picks in an open-file dialog; empty when cancelled.
  virtual std::string ChooseSubtitleFile() = 0;
};
void SetVideoHost(VideoHost* host);
// The host in use, or null.
VideoHost* CurrentVideoHost();

// ---- Queries (UI thread, except the observed values, which any thread may read) ----

// libmpv loads with every entry point the engine needs (the first call loads it, any thread).
bool IsVideoEngineAvailable();
// The same; the name the YouTube check uses.
inline bool VideoEngineLoadable() { return IsVideoEngineAvailable(); }
// A player exists.
bool IsVideoEngineRunning();
// The engine is available and the path's extension (from its last '.') is a video one.
bool IsVideoExtension(const std::string& path);
double VideoPosition();
double VideoDuration();
// A player exists, paused and not idle.
bool VideoIsPaused();
// A player exists, neither paused nor idle.
bool VideoIsPlaying();
// The library's "media-title"; empty without a player or title.
std::string VideoMediaTitle();
// The title of the audio track playing, else its language; empty when it has neither or none
// plays.
std::string VideoCurrentAudioName();

// ---- Life ----

// Creates, sets up and initialises the player drawing into `window_id` (0: no window given) and
// starts the event thread. True when a player exists afterwards.
bool StartVideoEngine(std::int64_t window_id);
// StartVideoEngine with the video area of the host (none without a host) unless a player exists
// already; YouTube streaming starts the engine so, without showing the area.
bool StartVideoEngineInHost();
// Stops the event thread and destroys the player; the observed values go back to their start.
void ShutdownVideoEngine();

// ---- Playback ----

// Loads a file or an address, starting at `start_seconds` (0 = the beginning); YouTube playback
// uses it for streams and for the switch to a cached file at the position it had. True when the
// library took the command (loading goes on asynchronously).
bool VideoLoad(const std::string& target, double start_seconds = 0);
// The yt-dlp program the player's YouTube hook runs, taken when the player starts (empty: the
// one FindYtDlp finds then).
void SetYtdlpPath(const std::string& path);
// What the latest VideoLoad asked for while it is loaded; empty after a stop, a failed load
// command or without a player.
std::string VideoLoadedTarget();
// The format choice the YouTube hook passes to yt-dlp for the loads that follow (empty: yt-dlp's
// own choice).
void VideoSetStreamFormat(const std::string& format);
// Told on the UI thread when a file the engine loaded fails to play (after playback has left the
// video), with what the load asked for. True: the listener told the user; false: the engine says
// "Failed to load video". Null stops the telling.
using LoadFailureListener = bool (*)(const std::string& target);
void SetLoadFailureListener(LoadFailureListener listener);
// Empties the player: position and duration 0, idle. Posts no end of file.
void VideoStop();
void VideoPause();
void VideoResume();
void VideoTogglePause();
void VideoSeekRelative(double seconds);
void VideoSeekAbsolute(double seconds);
// 1.0 = 100 %.
void VideoSetVolume(double factor);
void VideoSetMute(bool muted);
// No video track decoded (audio only), or back to the automatic choice.
void VideoSetAudioOnly(bool audio_only);

// ---- Commands with announcements ----

void VideoCycleSubtitles();
void VideoSubtitlesOff();
void VideoLoadSubtitle(const std::string& path);
void VideoCycleAudioTrack();
void VideoCycleAspect();
void VideoScreenshot();
// The main window's full screen (through the host).
void ToggleFullscreen();

// The "script-opts" value of the library's YouTube hook: yt-dlp asked first, and the program it
// runs (the path with every backslash made a forward slash, quoted by its length) unless the path
// is empty.
std::string YtdlpScriptOption(const std::string& ytdlp_path);

// ---- Audio description ----

// The track describes the picture for blind viewers: the library flags it as for the visually
// impaired, its title says so ("Audio Description", "described", "descriptive", a word "AD"), or
// its language tag is "qad".
bool IsAudioDescriptionTrack(const std::string& title, const std::string& language,
                             bool visual_impaired);

// ---- Wiring ----

// Makes the engine playback's video backend (start-up); UnregisterVideoBackend at shutdown.
void RegisterVideoBackend();
void UnregisterVideoBackend();

// Tests: options set after the fixed ones (vo=null, ao=null), taking their place.
void SetEngineOptionOverridesForTesting(std::vector<std::pair<std::string, std::string>> options);
// Tests: the aspect cycle back to Auto.
void ResetAspectForTesting();

}  // namespace video

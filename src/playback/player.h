// The player state and opening media: every audio source is decoded into a decoding stream
// (the source) and played through the output stream that the tempo processor makes from it.
// All transport, volume and effects act on the output. Opening tells nobody: it returns handles
// in the state or an error, and the playlist decides what the user hears. UI thread only, except
// the sync callbacks, which only post messages to the main window.
#pragma once

#include <functional>
#include <string>

#include "audio.h"
#include "shell.h"

namespace playback {

enum class MediaKind { None = 0, Audio = 1, Video = 2 };

struct PlayerState {
  MediaKind kind = MediaKind::None;
  audio::HSTREAM source = 0;       // forgotten when the output stream owns it
  audio::HSTREAM output = 0;       // the only stream played, paused and stopped
  audio::HSTREAM info_channel = 0; // the source as created: tags, bitrate, chapters; never freed here
  audio::HSYNC end_sync = 0;
  audio::HSYNC join_sync = 0;      // on the output: a queued item begins to be heard
  audio::HSYNC meta_sync = 0;
  audio::HSYNC download_sync = 0;
  audio::HSYNC reconnect_sync = 0; // on the source of a network stream: lost, back, gave up
  bool live = false;               // a network stream without length
  bool opening = false;            // also while a network stream connects on its worker
  float source_rate = 44100.0f;
  int bitrate = 0;                 // kbit/s at open, 0 unknown
  bool muted = false;
  bool video_shown = false;
  bool full_screen = false;        // the video fills the screen
};

// The process-wide player state.
PlayerState& Player();

// Something is loaded that transport commands act on: an audio output stream or a video.
bool HasMedia();

// The text begins with http://, https:// or ftp://, in any letter case.
bool IsUrl(const std::string& text);

// Why an open failed. The open itself tells nobody; the caller decides what the user hears.
enum class OpenError {
  None,
  VideoEngineMissing,  // a video file, and no video engine to play it
  File,                // the decoder refused the file (`code` says why)
  NotHttp,             // a URL of another scheme than http:// or https://
  Url,                 // the stream could not be opened (`code` says why)
  TempoStream,         // no output stream could be made from a file
  TempoProcessor,      // no tempo processor for a URL
  UrlTempoStream,      // no output stream could be made from a URL
  VideoEngineStart,    // the video engine did not start ("Failed to initialize video engine")
  VideoLoad,           // the video engine refused the file or address ("Failed to load video")
};

// The failure was spoken by the open itself: no message box follows.
bool FailureIsSpoken(OpenError error);

struct OpenResult {
  OpenError error = OpenError::None;
  int code = 0;  // the audio library's error code of File and Url
  bool ok() const { return error == OpenError::None; }
};

// Where an opened file starts: seconds from its beginning (0 = the start), asked once the file is
// open and its length known, before playback begins. Position memory answers it.
using StartPosition = double (*)(const std::string& path);

// The entry is opened as audio by OpenMedia: a local file that is not a video.
bool PlaysAsAudio(const std::string& entry);
// The decoding stream of a local entry (float samples), to be played and not yet read: a file,
// or a track of a CUE sheet as a range of its audio file. The source listener is told of it.
// 0 when it cannot be opened, with the audio library's error code in *error.
audio::HSTREAM CreateLocalSource(const std::string& entry, int* error);
// Told on the UI thread of every local source made to be heard (the item opened, or the one
// queued behind it) before any of it is read: loudness levelling puts its gain there, skipping
// silence its stage. With `network`, also of each network stream that is not live (a file on a
// server), once its length is known and before it is read. Each listener is added once; null
// removes them all (tests).
using SourceListener = void (*)(audio::HSTREAM source, const std::string& entry);
void AddSourceListener(SourceListener listener, bool network = false);

// Opens `entry` (a local path, or an http(s) URL, which goes to OpenUrl) into the player state
// and starts playing it. Releases what played first, and abandons a connection still pending.
// No message box and no window refresh. A URL blocks until it is open: the UI thread opens
// entries with OpenMediaThen.
OpenResult OpenMedia(const std::string& entry, StartPosition start_at = nullptr);
// Opens a video file or address through the video engine (video_backend.h), starting at
// `start_seconds`: what played is released, the video area shows (without `picture` it is hidden
// and only the sound plays), the volume and mute follow. The failures of the engine are spoken
// here ("Failed to initialize video engine", "Failed to load video", "Failed to load video
// URL"); VideoEngineMissing without an engine.
OpenResult OpenVideo(const std::string& target, double start_seconds = 0, bool picture = true);
// The address is a video site's page of a video, a short link or a playlist (OpenUrl hands such
// pages to the video engine when there is one).
bool IsVideoPageAddress(const std::string& url);
// A video is loaded: stops it, hides the video area and leaves nothing loaded. Else nothing.
void LeaveVideo();
// Opens an http(s) stream and starts playing it; blocks while it connects. A video site's page
// goes to the video engine instead, when there is one (IsVideoPageAddress).
OpenResult OpenUrl(const std::string& url);
// Opens `entry` as OpenMedia does and runs `done` with the result, but without blocking: a URL
// is released into "opening" at once, connected on a worker, and finished on the UI thread when
// the worker is done (`done` runs then, unless the open was abandoned before). A local file
// opens at once and `done` runs before this returns. True when the open is still pending.
bool OpenMediaThen(const std::string& entry, StartPosition start_at,
                   std::function<void(OpenResult)> done);
// Abandons an open that is connecting: its stream never plays, and `opening` is cleared. False
// when none was pending.
bool CancelPendingOpen();
// An open is connecting.
bool OpenPending();
// The output went on into `part`, a decoding stream queued behind what played (gapless
// playback), made from `entry`: it describes what is heard from now on (tags, bitrate, chapters).
void TakeJoinedPart(audio::HSTREAM part, const std::string& entry);
// Stops and frees the output and source streams and their syncs.
void ReleaseStreams();
// Puts a local path at the front of the recent-files list (at most 10, no duplicates).
void AddRecentFile(const std::string& path);

// What an entry is called: a CUE sheet's track by its performer and title (CueTrackDisplayName),
// else the file name of a path: the text after its last '/' (or '\'), or the whole path.
std::string FileNameOf(const std::string& path);

// Writes a failed open to the log (tag PLAY): the entry, what failed and the audio library's
// code, then `outcome`, what became of it ("message shown"). Nothing for a success.
void LogOpenFailure(const std::string& entry, const OpenResult& result, const std::string& outcome);

// The message of a failed open and its icon (the message texts are exposed for tests).
struct OpenFailureMessage {
  std::string text;
  shell::Icon icon = shell::Icon::Error;
};
OpenFailureMessage OpenFailureText(const std::string& entry, const OpenResult& result);
std::string FileOpenFailureText(const std::string& path, int error_code);
std::string UrlOpenFailureText(const std::string& url, int error_code);
std::string MissingVideoEngineText(const std::string& path);

}  // namespace playback

// Opening media: local files through the decoder and the tempo processor, network streams,
// the failure messages, and the recent-files list.
#include "player.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <strings.h>

#include "ascii.h"
#include "chapters.h"
#include "cue_tracks.h"
#include "dsp_chain.h"
#include "effect_settings.h"
#include "gapless.h"
#include "log.h"
#include "playback_settings.h"
#include "playlist_state.h"
#include "shell.h"
#include "speech.h"
#include "stream_connect.h"
#include "tempo.h"
#include "tr.h"
#include "thread_check.h"
#include "video_backend.h"

namespace playback {

namespace {

// Where the missing-video-engine message sends the user for the video library.
constexpr const char* kVideoLibraryAddress = "https://packages.debian.org/stable/libmpv2";

// Video file extensions: without the video engine these get the missing-engine message.
constexpr std::array<const char*, 14> kVideoExtensions = {
    ".mkv", ".avi", ".mov", ".webm", ".flv", ".ts", ".m2ts",
    ".vob", ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx"};
// What the video engine opens when it is available: the same and ".rmvb" (which, without the
// engine, is tried as audio).
constexpr std::array<const char*, 15> kEngineVideoExtensions = {
    ".mkv", ".avi", ".mov", ".webm", ".flv", ".ts", ".m2ts", ".vob",
    ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};

VideoBackend* g_video = nullptr;

bool IsVideoEngineAvailable() { return g_video && g_video->Available(); }

using text::StartsWithNoCase;

// The text from the last '.' on, or empty.
std::string ExtensionOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool ExtensionIn(const std::string& ext, const auto& list) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; });
}

bool IsMidiExtension(const std::string& ext) {
  static constexpr std::array<const char*, 4> kMidi = {".mid", ".midi", ".kar", ".rmi"};
  return ExtensionIn(ext, kMidi);
}

// ---- Sync callbacks: the audio library's thread; they only post ----

// The audio library's sync thread: tells the UI thread, which decides what comes next (it reads
// the settings, which only it may).
// The stream that ended travels with the message: by the time the window handles it the user
// may have moved on to another item, whose output has not ended.
void OnOutputEnd(audio::HSYNC, audio::DWORD channel, audio::DWORD, void*) {
  shell::PostMessage(shell::kOutputEnded, static_cast<long>(channel));
}

// The library's sync thread: the information channel is the channel the sync is set on.
void OnDownloadComplete(audio::HSYNC, audio::DWORD channel, audio::DWORD, void*) {
  if (Chapters().empty()) LoadChapters(channel);
}

void OnStreamMetadata(audio::HSYNC, audio::DWORD, audio::DWORD, void*) {
  shell::PostMessage(shell::kStreamMetadata);
}

// A queued item began to be heard: the UI thread takes it up.
void OnOutputJoin(audio::HSYNC, audio::DWORD, audio::DWORD part, void*) {
  shell::PostTask(shell::UiTask([part] { OnPartHeard(part); }));
}

void TellReconnection(audio::DWORD channel, audio::DWORD data);

// A live stream lost its connection, is back, or gave up: the UI thread tells the listener.
void OnStreamReconnect(audio::HSYNC, audio::DWORD channel, audio::DWORD data, void*) {
  shell::PostTask(shell::UiTask([channel, data] { TellReconnection(channel, data); }));
}

// Reads the source's rate, bitrate and makes it the information channel.
void TakeSourceInfo(PlayerState& p) {
  audio::ChannelInfo info;
  if (audio::ChannelGetInfo(p.source, &info)) p.source_rate = static_cast<float>(info.freq);
  p.info_channel = p.source;
  float bitrate = 0;
  p.bitrate = audio::ChannelGetAttribute(p.source, audio::ATTRIB_BITRATE, &bitrate)
                  ? static_cast<int>(bitrate)
                  : 0;
}

// Builds the output stream through the current tempo processor; 0 on failure.
audio::HSTREAM CreateOutput(PlayerState& p, int algorithm, bool apply_tempo) {
  effects::SelectTempoAlgorithm(algorithm);
  effects::DestroyTempoProcessor();
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  if (!tp) return 0;
  if (apply_tempo) tp->SetTempo(effects::EffectValue(effects::kTempo));
  tp->SetPitch(effects::EffectValue(effects::kPitch));
  return tp->Create(p.source, p.source_rate);
}

void SetEndSync(PlayerState& p) {
  p.end_sync = audio::ChannelSetSync(p.output, audio::SYNC_END, 0, OnOutputEnd, nullptr);
  p.join_sync = audio::ChannelSetSync(p.output, audio::SYNC_JOIN, 0, OnOutputJoin, nullptr);
}

void ApplyRate(PlayerState& p) {
  float rate = effects::EffectValue(effects::kRate);
  if (rate != 1.0f) audio::ChannelSetAttribute(p.output, audio::ATTRIB_FREQ, rate * p.source_rate);
}

void ApplyVolumeAndChain(PlayerState& p) {
  effects::SetVolumeStage(effects::EffectValue(effects::kVolume), p.muted,
                          effects::Settings().LegacyVolume);
  effects::ApplyDspChain(p.output);
}

// Frees a source that no output could be made from.
void AbandonSource(PlayerState& p) {
  audio::StreamFree(p.source);
  p.source = 0;
  p.info_channel = 0;
  p.opening = false;
}

// The last steps of every successful open: volume and effects, the end sync, play.
OpenResult StartPlaying(PlayerState& p) {
  ApplyVolumeAndChain(p);
  SetEndSync(p);
  audio::ChannelPlay(p.output, false);
  p.kind = MediaKind::Audio;
  p.video_shown = false;
  p.opening = false;
  return {};
}

OpenResult Failed(OpenError error, int code = 0) { return {error, code}; }

const char* FileFailureReason(int code) {
  switch (code) {
    case audio::ERROR_MEM: return "Out of memory.";
    case audio::ERROR_FILEOPEN: return "Could not open the file.";
    case audio::ERROR_FORMAT: return "Unsupported sample format.";
    case audio::ERROR_NO3D: return "3D sound is not available.";
    case audio::ERROR_FILEFORM: return "Unsupported file format.";
    case audio::ERROR_CODEC: return "Required codec is not available.";
    default: return "Unknown error.";
  }
}

const char* UrlFailureReason(int code) {
  switch (code) {
    case audio::ERROR_FILEOPEN: return "Could not connect to URL.";
    case audio::ERROR_FORMAT: return "Unsupported sample format.";
    case audio::ERROR_SSL: return "SSL/HTTPS not supported.";
    case audio::ERROR_NONET: return "No internet connection.";
    case audio::ERROR_TIMEOUT: return "Connection timed out.";
    case audio::ERROR_FILEFORM:
      return "Unsupported stream format. The FFmpeg decoders on this system cannot read it.";
    case audio::ERROR_CODEC: return "Required codec is not available.";
    default: return "Could not open stream.";
  }
}

// What a failed open is called in the log: the rate limit's kind, and what went wrong.
struct OpenErrorLogText {
  const char* kind;
  const char* what;
};
OpenErrorLogText LogTextOf(OpenError error) {
  switch (error) {
    case OpenError::None: break;
    case OpenError::VideoEngineMissing: return {"open video", "a video file, and no video engine"};
    case OpenError::VideoEngineStart: return {"open video", "the video engine did not start"};
    case OpenError::VideoLoad: return {"open video", "the video engine refused it"};
    case OpenError::File: return {"open file", "the decoder refused the file"};
    case OpenError::NotHttp: return {"open address", "not an http:// or https:// address"};
    case OpenError::Url: return {"open stream", "the stream did not open"};
    case OpenError::TempoStream: return {"open output", "no output stream from the file"};
    case OpenError::TempoProcessor: return {"open output", "no tempo processor for the stream"};
    case OpenError::UrlTempoStream: return {"open output", "no output stream from the stream"};
  }
  return {"open", "no failure"};
}

// The UI thread: what the listener hears of a lost connection, for the stream still playing.
void TellReconnection(audio::DWORD channel, audio::DWORD data) {
  const PlayerState& p = Player();
  if (channel == 0 || p.info_channel != channel) return;  // released since
  switch (audio::ReconnectPhase(data)) {
    case audio::RECONNECT_LOST:
      Speak(Tr("Reconnecting"));
      break;
    case audio::RECONNECT_GAVE_UP: {
      const int code = audio::ReconnectError(data);
      Speak(Tr("Connection lost.") + " " + Tr(UrlFailureReason(code)));
      const Playlist& pl = ThePlaylist();
      const std::string entry =
          pl.HasCurrent() ? pl.entries[pl.current] : std::string("the stream");
      LogFailure("PLAY", "reconnect",
                 "Lost " + entry + ": gave up reconnecting after " +
                     std::to_string(audio::ReconnectTry(data)) + " tries (audio error " +
                     std::to_string(code) + ": " + UrlFailureReason(code) + "); told");
      break;
    }
    default:
      break;  // back: the sound says so
  }
}

}  // namespace

PlayerState& Player() {
  SL_ASSERT_UI_THREAD();
  static PlayerState state;
  return state;
}

void SetVideoBackend(VideoBackend* backend) { g_video = backend; }

VideoBackend* Video() { return g_video; }

VideoBackend* LoadedVideo() { return Player().kind == MediaKind::Video ? g_video : nullptr; }

bool FailureIsSpoken(OpenError error) {
  return error == OpenError::VideoEngineStart || error == OpenError::VideoLoad;
}

bool HasMedia() {
  const PlayerState& p = Player();
  return p.output != 0 || p.kind == MediaKind::Video;
}

bool IsUrl(const std::string& text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://") ||
         StartsWithNoCase(text, "ftp://");
}

std::string FileNameOf(const std::string& path) {
  if (std::optional<std::string> track = CueTrackDisplayName(path)) return *track;
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileOpenFailureText(const std::string& path, int error_code) {
  return Tr("Cannot play file:") + "\n" + FileNameOf(path) + "\n\n" + Tr(FileFailureReason(error_code));
}

std::string UrlOpenFailureText(const std::string& url, int error_code) {
  std::string shown = url.size() > 100 ? url.substr(0, 100) + "..." : url;
  return Tr("Cannot play URL:") + "\n" + shown + "\n\n" + Tr("Error: ") +
         Tr(UrlFailureReason(error_code)) + " (" + Tr("code ") + std::to_string(error_code) + ")";
}

std::string MissingVideoEngineText(const std::string& path) {
  return Tr("Cannot play video file:") + "\n" + FileNameOf(path) + "\n\n" +
         Tr("Sonderlane needs libmpv to play video files.") + "\n\n" +
         Tr("Install the libmpv library (package libmpv2):") + "\n" + kVideoLibraryAddress +
         "\n\n" +
         Tr("Then start Sonderlane again. It looks for libmpv.so.2, then libmpv.so.1.");
}

void ReleaseStreams() {
  PlayerState& p = Player();
  ForgetPreparedItem();  // a queued item goes with the output
  if (p.output) {
    if (p.end_sync) audio::ChannelRemoveSync(p.output, p.end_sync);
    if (p.join_sync) audio::ChannelRemoveSync(p.output, p.join_sync);
    effects::RemoveDspChain();
    audio::ChannelStop(p.output);
    audio::StreamFree(p.output);
    p.output = 0;
    p.end_sync = 0;
    p.join_sync = 0;
  }
  // The processor's output stream is gone; let it forget it rather than free it again.
  effects::DestroyTempoProcessor();
  if (p.source) {
    if (p.meta_sync) audio::ChannelRemoveSync(p.source, p.meta_sync);
    if (p.download_sync) audio::ChannelRemoveSync(p.source, p.download_sync);
    if (p.reconnect_sync) audio::ChannelRemoveSync(p.source, p.reconnect_sync);
    audio::StreamFree(p.source);
    p.source = 0;
  }
  // Syncs on a source that the output owned went with it.
  p.meta_sync = 0;
  p.download_sync = 0;
  p.reconnect_sync = 0;
}

bool PlaysAsAudio(const std::string& entry) {
  if (IsUrl(entry)) return false;
  const std::string ext = ExtensionOf(entry);
  if (ExtensionIn(ext, kVideoExtensions)) return false;
  return !(ExtensionIn(ext, kEngineVideoExtensions) && IsVideoEngineAvailable());
}

void LeaveVideo() {
  PlayerState& p = Player();
  if (p.kind != MediaKind::Video) return;
  if (g_video) g_video->Stop();
  p.kind = MediaKind::None;
  p.video_shown = false;
}

OpenResult OpenVideo(const std::string& target, double start_seconds, bool picture) {
  if (!IsVideoEngineAvailable()) return Failed(OpenError::VideoEngineMissing);
  PlayerState& p = Player();
  CancelStreamConnect();
  p.opening = true;
  ReleaseStreams();  // the audio that played goes: its syncs, effects, streams and processor
  p.info_channel = 0;
  p.live = false;
  p.bitrate = 0;
  LoadChapters(0);  // chapters belong to audio
  const VideoBackend::LoadResult loaded = g_video->Load(target, std::max(start_seconds, 0.0), picture);
  if (loaded != VideoBackend::LoadResult::Loaded) {
    const bool engine = loaded == VideoBackend::LoadResult::EngineFailed;
    Speak(Tr(engine              ? "Failed to initialize video engine"
             : IsUrl(target) ? "Failed to load video URL"
                             : "Failed to load video"));
    g_video->Stop();  // no empty video area stays
    p.kind = MediaKind::None;
    p.video_shown = false;
    p.opening = false;
    return Failed(engine ? OpenError::VideoEngineStart : OpenError::VideoLoad);
  }
  g_video->SetVolume(effects::EffectValue(effects::kVolume));
  g_video->SetMute(p.muted);
  p.kind = MediaKind::Video;
  p.video_shown = picture;
  p.opening = false;
  return {};
}

bool IsVideoPageAddress(const std::string& url) {
  // As the site writes them: the letter case is part of the pattern.
  for (const char* page : {"youtube.com/watch", "youtu.be/", "youtube.com/playlist"}) {
    if (url.find(page) != std::string::npos) return true;
  }
  return false;
}

namespace {

// A web page of videos that the video engine plays (through yt-dlp): the audio library cannot.
bool OpensAsVideoPage(const std::string& url) {
  return (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) &&
         IsVideoPageAddress(url) && IsVideoEngineAvailable();
}

}  // namespace

void TakeJoinedPart(audio::HSTREAM part, const std::string& entry) {
  PlayerState& p = Player();
  const float rate = p.source_rate;
  audio::HSTREAM source = p.source;
  p.source = part;
  TakeSourceInfo(p);
  p.source = source;  // the output owns the part
  p.source_rate = rate;  // the same: parts of another rate are not joined
  LoadChapters(p.info_channel, entry);
}

namespace {

struct SourceListenerEntry {
  SourceListener listener;
  bool network;
};
std::vector<SourceListenerEntry> g_source_listeners;

void TellSourceListeners(audio::HSTREAM source, const std::string& entry, bool network) {
  for (const SourceListenerEntry& l : g_source_listeners) {
    if (!network || l.network) l.listener(source, entry);
  }
}

audio::HSTREAM OpenLocalFile(const std::string& path) {
  if (IsMidiExtension(ExtensionOf(path)) && Settings().SincInterp) {
    return audio::MidiStreamCreateFile(
        path, 0, 0,
        audio::UNICODE_FLAG | audio::MIDI_SINCINTER | audio::STREAM_DECODE | audio::SAMPLE_FLOAT, 0);
  }
  return audio::StreamCreateFile(path, 0, 0,
                                 audio::UNICODE_FLAG | audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
}

}  // namespace

audio::HSTREAM CreateLocalSource(const std::string& entry, int* error) {
  const std::optional<CueTrackInfo> track = LookUpCueTrack(entry);
  // A sheet's audio file that cannot be found fails as the name the sheet gives.
  const std::string path = !track                    ? entry
                           : track->audio_path.empty() ? track->file_name
                                                       : track->audio_path;
  audio::HSTREAM stream = OpenLocalFile(path);
  if (stream && track && !audio::StreamSetRange(stream, track->start, track->end)) {
    *error = audio::ErrorGetCode();
    audio::StreamFree(stream);
    return 0;
  }
  if (!stream) *error = audio::ErrorGetCode();
  if (stream) TellSourceListeners(stream, entry, false);
  return stream;
}

void AddSourceListener(SourceListener listener, bool network) {
  if (!listener) {
    g_source_listeners.clear();
    return;
  }
  for (const SourceListenerEntry& l : g_source_listeners) {
    if (l.listener == listener) return;
  }
  g_source_listeners.push_back({listener, network});
}

OpenResult OpenMedia(const std::string& path, StartPosition start_at) {
  if (IsUrl(path)) return OpenUrl(path);
  const std::string ext = ExtensionOf(path);
  if (ExtensionIn(ext, kEngineVideoExtensions) && IsVideoEngineAvailable()) {
    return OpenVideo(path, start_at ? start_at(path) : 0);
  }
  if (ExtensionIn(ext, kVideoExtensions)) return Failed(OpenError::VideoEngineMissing);
  PlayerState& p = Player();
  CancelStreamConnect();
  LeaveVideo();
  p.opening = true;
  p.live = false;
  ReleaseStreams();

  int error = audio::ERROR_OK;
  p.source = CreateLocalSource(path, &error);
  if (!p.source) {
    p.opening = false;
    return Failed(OpenError::File, error);
  }
  TakeSourceInfo(p);

  const int algorithm = effects::Settings().TempoAlgorithm;
  p.output = CreateOutput(p, algorithm, true);
  if (!p.output && algorithm != 0) {
    effects::DestroyTempoProcessor();
    p.output = CreateOutput(p, 0, true);
  }
  if (!p.output) {
    AbandonSource(p);
    return Failed(OpenError::TempoStream);
  }
  if (effects::CurrentTempoProcessor()->AlgorithmId() == 0) p.source = 0;  // the output owns it now

  ApplyRate(p);
  // A remembered position is sought to silently before playback begins.
  double start = start_at ? start_at(path) : 0;
  if (start > 0) effects::CurrentTempoProcessor()->SetPositionSeconds(start);
  LoadChapters(p.info_channel, path);
  return StartPlaying(p);
}

namespace {

// The first steps of a network open, on the UI thread: the scheme, then what played goes.
OpenResult BeginUrlOpen(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    return Failed(OpenError::NotHttp);
  }
  CancelStreamConnect();
  LeaveVideo();
  PlayerState& p = Player();
  p.opening = true;
  ReleaseStreams();
  return {};
}

// The last steps of a network open, on the UI thread, with what the connection gave.
OpenResult FinishUrlOpen(const std::string& url, const StreamConnection& connection) {
  PlayerState& p = Player();
  ReleaseStreams();  // nothing loads while a connection is pending; this keeps it so
  if (!connection.source) {
    p.opening = false;
    return Failed(OpenError::Url, connection.code);
  }
  p.source = connection.source;
  TakeSourceInfo(p);
  p.meta_sync = audio::ChannelSetSync(p.source, audio::SYNC_META, 0, OnStreamMetadata, nullptr);
  p.reconnect_sync =
      audio::ChannelSetSync(p.source, audio::SYNC_RECONNECT, 0, OnStreamReconnect, nullptr);

  audio::QWORD length = audio::ChannelGetLength(p.source, audio::POS_BYTE);
  p.live = length == static_cast<audio::QWORD>(-1) || length == 0;
  if (!p.live) TellSourceListeners(p.source, url, true);

  effects::SelectTempoAlgorithm(0);
  effects::DestroyTempoProcessor();
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  if (!tp) {
    AbandonSource(p);
    return Failed(OpenError::TempoProcessor);
  }
  if (!p.live) tp->SetTempo(effects::EffectValue(effects::kTempo));
  tp->SetPitch(effects::EffectValue(effects::kPitch));
  p.output = tp->Create(p.source, p.source_rate);
  if (!p.output) {
    AbandonSource(p);
    return Failed(OpenError::UrlTempoStream);
  }
  if (tp->AlgorithmId() == 0) {
    // The output owns the source now; its syncs stay with it and go when it is freed.
    p.source = 0;
  }
  if (!p.live) ApplyRate(p);
  audio::ChannelSetAttribute(p.output, audio::ATTRIB_BUFFER, 1.0f);
  if (!p.live && p.info_channel) {
    // Tags may arrive only with the whole file: look again when the download completes.
    LoadChapters(p.info_channel);
    p.download_sync = audio::ChannelSetSync(p.info_channel, audio::SYNC_DOWNLOAD | audio::SYNC_ONETIME,
                                            0, OnDownloadComplete, nullptr);
  }
  return StartPlaying(p);
}

}  // namespace

OpenResult OpenUrl(const std::string& url) {
  if (OpensAsVideoPage(url)) return OpenVideo(url);
  OpenResult begun = BeginUrlOpen(url);
  if (!begun.ok()) return begun;
  return FinishUrlOpen(url, ConnectStream(url));
}

bool OpenMediaThen(const std::string& entry, StartPosition start_at,
                   std::function<void(OpenResult)> done) {
  if (!IsUrl(entry) || OpensAsVideoPage(entry)) {
    done(OpenMedia(entry, start_at));
    return false;
  }
  OpenResult begun = BeginUrlOpen(entry);
  if (!begun.ok()) {
    done(begun);
    return false;
  }
  // Network streams get no position restore: `start_at` is not asked.
  StartStreamConnect(entry, [entry, done = std::move(done)](StreamConnection connection) {
    done(FinishUrlOpen(entry, connection));
  });
  return true;
}

bool CancelPendingOpen() {
  if (!CancelStreamConnect()) return false;
  Player().opening = false;
  return true;
}

bool OpenPending() { return StreamConnectPending(); }

void LogOpenFailure(const std::string& entry, const OpenResult& result, const std::string& outcome) {
  if (result.ok()) return;
  const OpenErrorLogText text = LogTextOf(result.error);
  std::string line = "Cannot open " + entry + ": " + text.what;
  // The log is read by whoever fixes the fault: the reasons stay in English.
  if (result.error == OpenError::File || result.error == OpenError::Url) {
    line += " (audio error " + std::to_string(result.code) + ": " +
            (result.error == OpenError::File ? FileFailureReason(result.code)
                                             : UrlFailureReason(result.code)) +
            ")";
  }
  LogFailure("PLAY", text.kind, line + "; " + outcome);
}

OpenFailureMessage OpenFailureText(const std::string& entry, const OpenResult& result) {
  using shell::Icon;
  switch (result.error) {
    case OpenError::None: return {};
    case OpenError::VideoEngineMissing: return {MissingVideoEngineText(entry), Icon::Information};
    case OpenError::VideoEngineStart:
    case OpenError::VideoLoad: return {};  // spoken by the open itself
    case OpenError::File: return {FileOpenFailureText(entry, result.code), Icon::Error};
    case OpenError::NotHttp: return {Tr("Only http:// and https:// URLs are supported."), Icon::Warning};
    case OpenError::Url: return {UrlOpenFailureText(entry, result.code), Icon::Error};
    case OpenError::TempoStream: return {Tr("Failed to create tempo stream."), Icon::Error};
    case OpenError::TempoProcessor: return {Tr("Failed to create tempo processor."), Icon::Error};
    case OpenError::UrlTempoStream: return {Tr("Failed to create tempo stream for URL."), Icon::Error};
  }
  return {};
}

void AddRecentFile(const std::string& path) {
  if (path.empty() || path.find("://") != std::string::npos) return;
  auto& list = Settings().RecentFiles;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& e) { return strcasecmp(e.c_str(), path.c_str()) == 0; }),
             list.end());
  list.insert(list.begin(), path);
  if (list.size() > 10) list.resize(10);
}

}  // namespace playback

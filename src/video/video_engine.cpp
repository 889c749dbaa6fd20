// The video engine on libmpv: the player, its options, the event thread, the operations and their
// announcements, and the backend playback opens videos through.
#include "video_engine.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "log.h"
#include "mpv_library.h"
#include "player.h"
#include "playlist.h"
#include "settings_file.h"
#include "shell.h"
#include "speech.h"
#include "thread_check.h"
#include "tr.h"
#include "video_backend.h"
#include "video_settings.h"

namespace video {

namespace {

// ---- State ----

// The player and its event thread: written on the UI thread only.
mpv_handle* g_player = nullptr;
std::thread g_event_thread;
std::atomic<bool> g_running{false};

// What the event thread observed; any thread reads them.
std::atomic<double> g_position{0};
std::atomic<double> g_duration{0};
std::atomic<bool> g_paused{true};
std::atomic<bool> g_idle{true};
std::atomic<bool> g_end_reached{false};

// Each load and each stop starts a new generation. The event thread stamps what it posts with
// the generation of the file it reports on, so that the end of a file the user has already left
// moves nothing.
std::atomic<std::uint64_t> g_generation{0};

VideoHost* g_host = nullptr;
int g_aspect = 0;  // UI thread
std::string g_loaded_target;  // UI thread: what the latest load asked for; empty once stopped
std::string g_stream_format;  // UI thread: the YouTube hook's format choice for the next loads
std::string g_ytdlp_path;     // UI thread: the yt-dlp the hook runs; empty: looked for at start
LoadFailureListener g_failure_listener = nullptr;
std::vector<std::pair<std::string, std::string>> g_option_overrides;

struct Aspect {
  const char* value;
  const char* name;
};
constexpr std::array<Aspect, 5> kAspects = {{
    {"-1", "Auto"}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"2.35:1", "2.35:1"}}};

constexpr std::array<const char*, 15> kVideoExtensions = {
    ".mkv", ".avi", ".mov", ".webm", ".flv", ".ts", ".m2ts", ".vob",
    ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};

const MpvApi* Api() { return Mpv(); }

// ---- Calls into the player (UI thread) ----

int Command(std::initializer_list<const char*> words) {
  std::vector<const char*> args(words);
  args.push_back(nullptr);
  return Api()->command(g_player, args.data());
}

// A string property, or empty when it has no value.
std::string GetString(const char* name) {
  char* value = Api()->get_property_string(g_player, name);
  if (!value) return {};
  std::string text = value;
  Api()->free(value);
  return text;
}

bool GetFlag(const char* name, bool* out) {
  int flag = 0;
  if (Api()->get_property(g_player, name, MPV_FORMAT_FLAG, &flag) < 0) return false;
  *out = flag != 0;
  return true;
}

void SetFlag(const char* name, bool value) {
  int flag = value ? 1 : 0;
  Api()->set_property(g_player, name, MPV_FORMAT_FLAG, &flag);
}

std::string Seconds(double seconds, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, seconds);
  return text;
}

// ---- The event thread ----

void PostFileEnded(std::uint64_t generation);
void PostFileFailed(std::uint64_t generation, int error);
void PostFileLoaded(std::uint64_t generation);

void OnPropertyChange(const mpv_event_property& prop, std::uint64_t generation, bool& end_posted) {
  const std::string name = prop.name ? prop.name : "";
  if (prop.format == MPV_FORMAT_DOUBLE && prop.data) {
    const double value = *static_cast<double*>(prop.data);
    if (name == "time-pos") g_position.store(value);
    if (name == "duration") g_duration.store(value);
  } else if (prop.format == MPV_FORMAT_FLAG && prop.data) {
    const bool value = *static_cast<int*>(prop.data) != 0;
    if (name == "pause") g_paused.store(value);
    if (name == "idle-active") g_idle.store(value);
    if (name == "eof-reached") {
      const bool was = g_end_reached.exchange(value);
      if (!value) end_posted = false;  // sought back from the end: the end may come again
      if (value && !was && !end_posted) {
        end_posted = true;
        PostFileEnded(generation);
      }
    }
  }
}

void EventLoop(mpv_handle* player) {
  const MpvApi* api = Api();
  std::uint64_t file_generation = g_generation.load();
  bool end_posted = false;  // one end of file is posted per file, by whichever event says so
  while (g_running.load()) {
    mpv_event* event = api->wait_event(player, 0.1);
    switch (event->event_id) {
      case MPV_EVENT_SHUTDOWN:
        g_running.store(false);
        break;
      case MPV_EVENT_START_FILE:
        // Events from here on belong to the file the latest load asked for.
        file_generation = g_generation.load();
        end_posted = false;
        break;
      case MPV_EVENT_FILE_LOADED:
        PostFileLoaded(file_generation);
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        if (end && end->reason == MPV_END_FILE_REASON_EOF && !end_posted) {
          end_posted = true;
          PostFileEnded(file_generation);
        } else if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
          PostFileFailed(file_generation, end->error);
        }
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE:
        if (event->data) {
          OnPropertyChange(*static_cast<mpv_event_property*>(event->data), file_generation,
                           end_posted);
        }
        break;
      default:
        break;
    }
  }
}

// ---- What the event thread posts, run on the UI thread ----

bool StillCurrent(std::uint64_t generation) {
  return generation == g_generation.load() && g_player &&
         playback::Player().kind == playback::MediaKind::Video;
}

void PostFileEnded(std::uint64_t generation) {
  shell::PostTask(shell::UiTask([generation] {
    if (!StillCurrent(generation)) return;
    // The next item, as at the end of audio: left paused when neither auto-advance nor repeat
    // is on.
    shell::PostCommand(cmd::kNext, playback::NextTrackParamAtEnd());
  }));
}

void PostFileFailed(std::uint64_t generation, int error) {
  shell::PostTask(shell::UiTask([generation, error] {
    if (!StillCurrent(generation)) return;
    const std::string reason = Api()->error_string(error);
    LogFailure("VIDEO", "load", "The video engine could not play " + g_loaded_target + ": " + reason);
    const std::string target = g_loaded_target;
    playback::LeaveVideo();
    if (!g_failure_listener || !g_failure_listener(target)) Speak(Tr("Failed to load video"));
    shell::RefreshTitleAndStatus();
  }));
}

// The description track of the loaded file, when the user wants one and it has one.
void ChooseAudioDescription() {
  if (!Settings().PreferAudioDescription) return;
  std::int64_t count = 0;
  if (Api()->get_property(g_player, "track-list/count", MPV_FORMAT_INT64, &count) < 0) return;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string prefix = "track-list/" + std::to_string(i) + "/";
    if (GetString((prefix + "type").c_str()) != "audio") continue;
    const std::string title = GetString((prefix + "title").c_str());
    const std::string lang = GetString((prefix + "lang").c_str());
    bool impaired = false;
    GetFlag((prefix + "visual-impaired").c_str(), &impaired);  // newer libraries only
    if (!IsAudioDescriptionTrack(title, lang, impaired)) continue;
    const std::string id = GetString((prefix + "id").c_str());
    if (id.empty()) return;
    if (GetString("aid") != id) Api()->set_property_string(g_player, "aid", id.c_str());
    const std::string name = !title.empty() ? title : !lang.empty() ? lang : id;
    // After the title of what starts, not in its place.
    Speak(Tr("Audio description: ") + name, false);
    return;
  }
}

void PostFileLoaded(std::uint64_t generation) {
  shell::PostTask(shell::UiTask([generation] {
    if (!StillCurrent(generation)) return;
    ChooseAudioDescription();
  }));
}

void ResetObserved() {
  g_position.store(0);
  g_duration.store(0);
  g_paused.store(true);
  g_idle.store(true);
  g_end_reached.store(false);
}

bool WholeWord(const std::string& text, const std::string& word) {
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    const bool start = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + word.size();
    const bool stop = end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
    if (start && stop) return true;
    at = end;
  }
  return false;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// ---- The backend playback opens videos through ----

class EngineBackend : public playback::VideoBackend {
 public:
  bool Available() override { return IsVideoEngineAvailable(); }
  LoadResult Load(const std::string& target, double start_seconds, bool picture) override {
    if (g_host) {
      if (picture) {
        g_host->ShowVideoArea();
      } else {
        g_host->HideVideoArea();
      }
    }
    // The player draws into the area's window even when it starts for sound alone, so that a
    // video played later never opens a window of its own.
    if (!StartVideoEngineInHost()) return LoadResult::EngineFailed;
    VideoSetAudioOnly(!picture);
    if (!VideoLoad(target, start_seconds)) return LoadResult::LoadFailed;
    // A video that played to its end left the player paused there: the next one plays.
    VideoResume();
    return LoadResult::Loaded;
  }
  void Stop() override {
    VideoStop();
    if (g_host) g_host->HideVideoArea();
  }
  void Pause() override { VideoPause(); }
  void Resume() override { VideoResume(); }
  void TogglePause() override { VideoTogglePause(); }
  void SeekRelative(double seconds) override { VideoSeekRelative(seconds); }
  void SeekAbsolute(double seconds) override { VideoSeekAbsolute(seconds); }
  void SetVolume(float factor) override { VideoSetVolume(factor); }
  void SetMute(bool muted) override { VideoSetMute(muted); }
  double Position() override { return VideoPosition(); }
  double Duration() override { return VideoDuration(); }
  bool IsPaused() override { return VideoIsPaused(); }
  bool IsPlaying() override { return VideoIsPlaying(); }
  std::string MediaTitle() override { return VideoMediaTitle(); }
};

EngineBackend g_backend;

}  // namespace

void SetVideoHost(VideoHost* host) { g_host = host; }

VideoHost* CurrentVideoHost() { return g_host; }

bool IsVideoEngineAvailable() { return Mpv() != nullptr; }

bool IsVideoEngineRunning() { return g_player != nullptr; }

bool IsVideoExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || !IsVideoEngineAvailable()) return false;
  const std::string ext = path.substr(dot);
  for (const char* e : kVideoExtensions) {
    if (strcasecmp(ext.c_str(), e) == 0) return true;
  }
  return false;
}

double VideoPosition() { return g_position.load(); }
double VideoDuration() { return g_duration.load(); }
bool VideoIsPaused() { return g_player && g_paused.load() && !g_idle.load(); }
bool VideoIsPlaying() { return g_player && !g_paused.load() && !g_idle.load(); }

std::string VideoMediaTitle() { return g_player ? GetString("media-title") : std::string(); }

bool StartVideoEngine(std::int64_t window_id) {
  SL_ASSERT_UI_THREAD();
  if (g_player) return true;
  const MpvApi* api = Api();
  if (!api) return false;
  mpv_handle* player = api->create();
  if (!player) {
    LogFailure("VIDEO", "start", "The video engine could not create a player");
    return false;
  }
  if (window_id != 0) api->set_option(player, "wid", MPV_FORMAT_INT64, &window_id);
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"vo", "gpu"},
      {"hwdec", "auto"},
      // Software OpenGL is allowed where the machine has no GPU driver.
      {"opengl-sw", "yes"},
      {"keep-open", "yes"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      // The mouse belongs to the video area (double-click, the context menu).
      {"input-cursor", "no"},
      {"cursor-autohide", "no"},  // the main window hides the cursor in full screen
      {"osd-level", "1"},
      {"ytdl", "yes"},
      {"cache", "yes"},
      {"demuxer-max-bytes", "150MiB"},
      {"sub-auto", "fuzzy"},
  };
  for (const auto& [name, value] : fixed) api->set_option_string(player, name.c_str(), value.c_str());
  const std::string scripts = YtdlpScriptOption(g_ytdlp_path.empty() ? FindYtDlp() : g_ytdlp_path);
  api->set_option_string(player, "script-opts", scripts.c_str());
  for (const auto& [name, value] : g_option_overrides) {
    api->set_option_string(player, name.c_str(), value.c_str());
  }
  if (const int result = api->initialize(player); result < 0) {
    LogFailure("VIDEO", "start",
               std::string("The video engine did not initialise: ") + api->error_string(result));
    api->destroy(player);
    return false;
  }
  api->observe_property(player, 0, "time-pos", MPV_FORMAT_DOUBLE);
  api->observe_property(player, 0, "duration", MPV_FORMAT_DOUBLE);
  api->observe_property(player, 0, "pause", MPV_FORMAT_FLAG);
  api->observe_property(player, 0, "idle-active", MPV_FORMAT_FLAG);
  api->observe_property(player, 0, "eof-reached", MPV_FORMAT_FLAG);
  g_player = player;
  g_running.store(true);
  g_event_thread = std::thread(EventLoop, player);
  return true;
}

bool StartVideoEngineInHost() {
  return IsVideoEngineRunning() || StartVideoEngine(g_host ? g_host->VideoWindowId() : 0);
}

void ShutdownVideoEngine() {
  SL_ASSERT_UI_THREAD();
  if (!g_player) return;
  g_running.store(false);
  // The thread wakes at least every 0.1 s to look at the flag.
  if (g_event_thread.joinable()) g_event_thread.join();
  Api()->terminate_destroy(g_player);
  g_player = nullptr;
  g_generation.fetch_add(1);
  ResetObserved();
}

bool VideoLoad(const std::string& target, double start_seconds) {
  SL_ASSERT_UI_THREAD();
  if (!g_player) return false;
  g_end_reached.store(false);
  g_idle.store(false);
  g_position.store(0);
  g_duration.store(0);
  g_generation.fetch_add(1);
  // The start and the format choice apply to the file loaded next; every load sets them.
  const std::string start = start_seconds > 0 ? Seconds(start_seconds, "%.3f") : "none";
  Api()->set_property_string(g_player, "start", start.c_str());
  Api()->set_property_string(g_player, "ytdl-format", g_stream_format.c_str());
  if (Command({"loadfile", target.c_str()}) != 0) {
    g_loaded_target.clear();
    return false;
  }
  g_loaded_target = target;
  return true;
}

std::string VideoLoadedTarget() { return g_player ? g_loaded_target : std::string(); }

void VideoSetStreamFormat(const std::string& format) { g_stream_format = format; }

void SetYtdlpPath(const std::string& path) { g_ytdlp_path = path; }

void SetLoadFailureListener(LoadFailureListener listener) { g_failure_listener = listener; }

void VideoStop() {
  SL_ASSERT_UI_THREAD();
  if (!g_player) return;
  g_generation.fetch_add(1);  // whatever the stopped file still reports is stale
  Command({"stop"});
  g_loaded_target.clear();
  g_position.store(0);
  g_duration.store(0);
  g_idle.store(true);
}

void VideoPause() {
  if (g_player) SetFlag("pause", true);
}

void VideoResume() {
  if (g_player) SetFlag("pause", false);
}

void VideoTogglePause() {
  if (g_player) SetFlag("pause", !g_paused.load());
}

void VideoSeekRelative(double seconds) {
  if (g_player) Command({"seek", Seconds(seconds, "%.1f").c_str(), "relative"});
}

void VideoSeekAbsolute(double seconds) {
  if (g_player) Command({"seek", Seconds(seconds, "%.1f").c_str(), "absolute"});
}

void VideoSetVolume(double factor) {
  if (!g_player) return;
  double volume = factor * 100;
  Api()->set_property(g_player, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void VideoSetMute(bool muted) {
  if (g_player) SetFlag("mute", muted);
}

void VideoSetAudioOnly(bool audio_only) {
  if (g_player) Api()->set_property_string(g_player, "vid", audio_only ? "no" : "auto");
}

void VideoCycleSubtitles() {
  if (!g_player) return;
  Command({"cycle", "sub"});
  std::string name = GetString("current-tracks/sub/title");
  if (name.empty()) name = GetString("current-tracks/sub/lang");
  if (name.empty()) {
    // A track without title or language is still on: it is told by its number.
    const std::string sid = GetString("sid");
    if (sid != "no" && sid != "false" && !sid.empty()) name = sid;
  }
  Speak(name.empty() ? Tr("Subtitles off") : Tr("Subtitle: ") + name);
}

void VideoSubtitlesOff() {
  if (!g_player) return;
  Api()->set_property_string(g_player, "sid", "no");
  Speak(Tr("Subtitles off"));
}

void VideoLoadSubtitle(const std::string& path) {
  if (!g_player) return;
  Speak(Tr(Command({"sub-add", path.c_str()}) != 0 ? "Failed to load subtitle" : "Subtitle loaded"));
}

std::string VideoCurrentAudioName() {
  if (!g_player) return {};
  std::string name = GetString("current-tracks/audio/title");
  if (name.empty()) name = GetString("current-tracks/audio/lang");
  return name;
}

void VideoCycleAudioTrack() {
  if (!g_player) return;
  Command({"cycle", "audio"});
  std::string name = VideoCurrentAudioName();
  const std::string aid = GetString("aid");
  // Cycling passes through "no audio": silence that is not told would pass for a fault. A track
  // without title or language is told by its number.
  if (aid == "no" || aid == "false") {
    Speak(Tr("Audio off"));
    return;
  }
  if (name.empty()) name = aid;
  if (!name.empty()) Speak(Tr("Audio: ") + name);
}

void VideoCycleAspect() {
  if (!g_player) return;
  g_aspect = (g_aspect + 1) % static_cast<int>(kAspects.size());
  Api()->set_property_string(g_player, "video-aspect-override", kAspects[g_aspect].value);
  Speak(Tr("Aspect: ") + kAspects[g_aspect].name);
}

void VideoScreenshot() {
  if (!g_player) return;
  // A screenshot that was not written is not reported as saved.
  Speak(Tr(Command({"screenshot"}) == 0 ? "Screenshot saved" : "Screenshot failed"));
}

void ToggleFullscreen() {
  if (g_host) g_host->ToggleFullscreen();
}

std::string YtdlpScriptOption(const std::string& ytdlp_path) {
  // The hook asks yt-dlp before the player tries the address itself: the only web pages loaded
  // here are video pages, which the player cannot read by itself.
  std::string option = "ytdl_hook-try_ytdl_first=yes";
  if (ytdlp_path.empty()) return option;
  std::string path = ytdlp_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // %length% quotes the path whole: a comma or '=' in it is not taken for a separator.
  return option + ",ytdl_hook-ytdl_path=%" + std::to_string(path.size()) + "%" + path;
}

bool IsAudioDescriptionTrack(const std::string& title, const std::string& language,
                             bool visual_impaired) {
  if (visual_impaired) return true;
  const std::string lower = Lower(title);
  for (const char* word : {"description", "described", "descriptive", "audiodescri"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return WholeWord(lower, "ad") || Lower(language) == "qad";
}

void RegisterVideoBackend() { playback::SetVideoBackend(&g_backend); }

void UnregisterVideoBackend() {
  if (playback::Video() == &g_backend) playback::SetVideoBackend(nullptr);
}

void SetEngineOptionOverridesForTesting(std::vector<std::pair<std::string, std::string>> options) {
  g_option_overrides = std::move(options);
}

void ResetAspectForTesting() { g_aspect = 0; }

}  // namespace video

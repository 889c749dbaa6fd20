// The audio engine: start-up on the chosen device, format modules, soundfont, device switch.
#include "engine.h"

#include <cctype>

#include "audio.h"
#include "builtin_effects.h"
#include "dsp_chain.h"
#include "log.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "shell.h"
#include "speech.h"
#include "stream_connect.h"
#include "tempo.h"
#include "tr.h"

namespace playback {

namespace {

// ---- UI thread ----
int g_device = -1;                   // device in use; -1 = the system default
std::vector<std::string> g_loaded;   // format modules available, in list order
std::vector<std::string> g_failed;   // format modules not available
audio::HSOUNDFONT g_soundfont = 0;   // the default MIDI soundfont

constexpr const char* kNetAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";
// How often a live stream whose connection was lost is tried again before the player gives up.
constexpr int kReconnectTries = 5;

bool StartLibrary(int device) { return audio::Init(device, 44100, 0); }

constexpr int kNotStarted = -2;

// The engine's own log lines about output devices share one kind: a device that keeps failing
// writes a few lines, then a count.
void LogDevice(const std::string& line) { LogFailure("AUDIO", "output device", line); }

// "device 2 "USB Headset"" and the like, for the log.
std::string DeviceLogName(int device) {
  if (device == -1) return "the default device";
  if (device == 0) return "the no-sound output";
  const std::string name = OutputDeviceName(device);
  return "device " + std::to_string(device) + (name.empty() ? "" : " \"" + name + "\"");
}

std::string ErrorLogText() { return "audio error " + std::to_string(audio::ErrorGetCode()); }

// After the library did not start on device `failed`: starts it on the default device (unless
// that was the one), else - no sound device at all, a headless machine - on the no-sound
// output, in real time, saying so rather than refusing to play. Returns the device it started
// on, or kNotStarted. The log gets each failure with its code (the audio library's own lines
// before it say what the sound system answered).
int StartFallback(int failed) {
  std::string why = DeviceLogName(failed) + " did not start (" + ErrorLogText() + ")";
  why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  if (failed != -1) {
    if (StartLibrary(-1)) {
      LogDevice(why + "; the default device plays instead");
      return -1;
    }
    why += ", nor did the default device (" + ErrorLogText() + ")";
  }
  if (StartLibrary(0)) {
    LogDevice(why + "; playing without sound");
    Speak(Tr("No sound device found; playing without sound."), false);
    return 0;
  }
  LogDevice(why + ", nor did the no-sound output (" + ErrorLogText() + ")");
  return kNotStarted;
}

// The audio library's diagnostics (why a device did not open, a stream that broke off) go to
// the program's log; the subject that begins each line ("Sound output: ", "Network: ") is its
// kind for the rate limit.
void LogAudioLine(const char* line, void*) {
  const std::string text = line;
  const std::size_t colon = text.find(": ");
  const bool subject = colon != std::string::npos && colon > 0 && colon <= 24;
  LogFailure("AUDIO", subject ? text.substr(0, colon) : std::string("audio library"), text);
}

void LoadSoundFont() {
  const PlaybackSettings& s = Settings();
  if (g_soundfont) {
    audio::MidiFontFree(g_soundfont);
    g_soundfont = 0;
  }
  audio::SetConfig(audio::CONFIG_MIDI_VOICES, static_cast<audio::DWORD>(s.MaxVoices));
  // Without a chosen soundfont, the one the system installs, so MIDI files are never silent.
  // Registering it reads only its headers; its samples are read when a MIDI file first opens.
  std::string path = s.SoundFont.empty() ? audio::DefaultSoundFontPath() : s.SoundFont;
  if (path.empty()) return;
  g_soundfont = audio::MidiFontInit(path, audio::UNICODE_FLAG);
  if (g_soundfont) {
    audio::MidiFont font{g_soundfont, -1, 0};
    audio::MidiStreamSetFonts(0, &font, 1);
  } else {
    LogFailure("AUDIO", "soundfont",
               "Soundfont " + path + " is missing or not a soundfont (" + ErrorLogText() + ")");
  }
}

std::string Join(const std::vector<std::string>& names) {
  if (names.empty()) return "(none)";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

bool InitAudioEngine() {
  audio::SetLogProc(LogAudioLine, nullptr);
  effects::RegisterBuiltInEffects();
  PlaybackSettings& s = Settings();
  audio::SetConfig(audio::CONFIG_BUFFER, static_cast<audio::DWORD>(s.BufferSize));
  audio::SetConfig(audio::CONFIG_UPDATEPERIOD, static_cast<audio::DWORD>(s.UpdatePeriod));
  audio::SetConfig(audio::CONFIG_CURVE_VOL, 1);
  g_device = FindOutputDevice(s.DeviceName);
  // A saved device that is no longer there is forgotten: the default device plays instead.
  if (g_device == -1 && !s.DeviceName.empty()) {
    LogDevice("The saved output device \"" + s.DeviceName +
              "\" is not listed; the default device is used");
  }
  if (g_device == -1) s.DeviceName.clear();
  const int started = StartLibrary(g_device) ? g_device : StartFallback(g_device);
  if (started == kNotStarted) {
    shell::ShowMessage(Tr("Failed to start the audio output."), shell::Icon::Error);
    return false;
  }
  // The saved device is gone: the default one plays, and the name is forgotten.
  if (started == -1 && g_device != -1) s.DeviceName.clear();
  g_device = started;
  // The soundfont first: the module report lists MIDI only when a soundfont is there.
  LoadSoundFont();
  LoadFormatPlugins();
  audio::SetConfigPtr(audio::CONFIG_NET_AGENT, kNetAgent);
  audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 30000);
  audio::SetConfig(audio::CONFIG_NET_BUFFER, 10000);
  audio::SetConfig(audio::CONFIG_NET_PREBUF, 50);
  // A station whose connection is lost is connected again: 5 tries, after pauses of 0.5, 1, 2,
  // 4 and 8 s (the library's default first pause, doubled each time).
  audio::SetConfig(audio::CONFIG_NET_RECONNECT, kReconnectTries);
  return true;
}

int FindOutputDevice(const std::string& name) {
  if (name.empty()) return -1;
  audio::DeviceInfo info;
  for (audio::DWORD n = 1; audio::GetDeviceInfo(n, &info); ++n) {
    if ((info.flags & audio::DEVICE_ENABLED) && info.name == name) return static_cast<int>(n);
  }
  return -1;
}

std::string OutputDeviceName(int number) {
  audio::DeviceInfo info;
  if (number <= 0 || !audio::GetDeviceInfo(static_cast<audio::DWORD>(number), &info)) return {};
  return info.name;
}

int CurrentOutputDevice() { return g_device; }

void LoadFormatPlugins() {
  g_loaded.clear();
  g_failed.clear();
  for (const audio::FormatModule& m : audio::FormatModules()) {
    (m.available ? g_loaded : g_failed).push_back(m.name);
  }
}

std::string LoadedPluginsReport() {
  return Tr("Loaded: ") + Join(g_loaded) + "\n" + Tr("Failed: ") + Join(g_failed);
}

const std::vector<std::string>& LoadedPlugins() { return g_loaded; }
const std::vector<std::string>& FailedPlugins() { return g_failed; }

bool SwitchOutputDevice(int number) {
  PlayerState& p = Player();
  const bool was_playing =
      p.output && audio::ChannelIsActive(p.output) == audio::ACTIVE_PLAYING;
  double position = 0;
  std::string path;
  if (p.output) {
    effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
    position = tp->IsActive() ? tp->GetPositionSeconds() : 0;
    if (ThePlaylist().HasCurrent()) path = ThePlaylist().entries[ThePlaylist().current];
    effects::RemoveDspChain();
    effects::DestroyTempoProcessor();
    ReleaseStreams();
  }
  // A station still connecting is abandoned with the old library and started again after it.
  const bool was_connecting = CancelPendingOpen();
  StopStreamConnects();  // every worker done with the old library before it goes
  audio::Free();
  if (StartLibrary(number)) {
    g_device = number;
    Settings().DeviceName = OutputDeviceName(number);
    if (was_connecting && ThePlaylist().HasCurrent()) {
      PlayItem(ThePlaylist().current, true);
    } else if (!path.empty()) {
      // A network stream connects again on a worker; the rest follows once it is open.
      const std::string where = DeviceLogName(number);
      auto reopen = [path, where, position, was_playing](const OpenResult& reopened) {
        LogOpenFailure(path, reopened, "not reopened on " + where);
        PlayerState& now = Player();
        if (!reopened.ok() || !now.output) return;
        effects::CurrentTempoProcessor()->SetPositionSeconds(position);
        if (!was_playing) audio::ChannelPause(now.output);
        shell::RefreshTitleAndStatus();
      };
      OpenMediaThen(path, nullptr, std::move(reopen));
    }
    return true;
  }
  // The switch failed; what played is not reopened. The default device, else the no-sound
  // output, takes over, so that what is opened next plays.
  const int started = StartFallback(number);
  if (started == -1) Settings().DeviceName.clear();
  if (started != kNotStarted) g_device = started;
  return false;
}

void ShutdownAudioEngine() {
  PlayerState& p = Player();
  StopStreamConnects();  // their workers free what they opened while the library still runs
  p.opening = false;
  ReleaseStreams();
  p.info_channel = 0;
  p.bitrate = 0;
  if (g_soundfont) {
    audio::MidiFontFree(g_soundfont);
    g_soundfont = 0;
  }
  audio::Free();
}

}  // namespace playback

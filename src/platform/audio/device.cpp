// The output device: SDL2 audio devices by number and name, and the no-sound device (number 0)
// that consumes audio in real time without a sound card. Both call MixInto from their own thread.
// What SDL and ALSA have to say goes to the library's log, not to the terminal.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "core.h"

namespace audio::detail {

// Implemented by mixer.cpp: mixes every playing channel into `frames` stereo float frames.
void MixInto(float* out, int frames);
void StartMixerThread(int rate);
void StopMixerThread();

namespace {

// ---- What the sound system says ----
// SDL logs through its own function (the disk driver warns of itself on every start); ALSA
// prints its errors on stderr, eight lines at every start on a machine without a sound card
// when SDL opens the default device. Both are taken to the library's log. SDL loads libasound
// at run time: its error handler is set through dlsym, so no link to it is added. ALSA's last
// message is kept for the line that says why a device did not open.

std::mutex g_alsa_mutex;
std::string g_alsa_last;  // guarded by g_alsa_mutex

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);

void OnAlsaError(const char*, int, const char*, int, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::lock_guard lock(g_alsa_mutex);
  g_alsa_last = text;
}

// The message ALSA gave last, once (empty when none came since).
std::string TakeAlsaMessage() {
  std::lock_guard lock(g_alsa_mutex);
  return std::exchange(g_alsa_last, std::string());
}

void OnSdlLog(void*, int, SDL_LogPriority priority, const char* message) {
  if (priority >= SDL_LOG_PRIORITY_WARN) Log(std::string("SDL: ") + message);
}

// Once SDL runs on ALSA: its messages to us instead of the terminal. The library handle is
// kept, so libasound stays loaded while our handler is set.
void QuietAlsa() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "alsa") != 0) return;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&OnAlsaError);
  });
}

// ---- SDL's audio subsystem ----
std::mutex g_sdl_mutex;
bool g_sdl_audio = false;  // guarded by g_sdl_mutex: SDL's audio subsystem is up

bool EnsureSdlAudio() {
  std::lock_guard lock(g_sdl_mutex);
  if (g_sdl_audio) return true;
  SDL_LogSetOutputFunction(OnSdlLog, nullptr);
  g_sdl_audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (g_sdl_audio) {
    QuietAlsa();
  } else {
    Log(std::string("Sound output: SDL audio did not start: ") + SDL_GetError());
  }
  return g_sdl_audio;
}

// ---- The device in use (guarded by g_out_mutex) ----
std::mutex g_out_mutex;
SDL_AudioDeviceID g_sdl_device = 0;
std::thread g_silent_thread;
std::atomic<bool> g_silent_run{false};
std::atomic<bool> g_running{false};

void SdlCallback(void*, Uint8* stream, int len) {
  MixInto(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}

// The no-sound device: pulls in blocks of 10 ms, paced against the clock so channels advance
// in real time exactly as they would on a sound card.
void SilentLoop(int rate) {
  const int block = rate / 100;
  std::vector<float> scratch(static_cast<size_t>(block) * 2);
  auto next = std::chrono::steady_clock::now();
  while (g_silent_run) {
    MixInto(scratch.data(), block);
    next += std::chrono::milliseconds(10);
    // Fallen behind (a busy machine): go on from now, as a sound card would after an underrun,
    // rather than swallow the missed time in a burst.
    auto now = std::chrono::steady_clock::now();
    if (next < now - std::chrono::milliseconds(30)) next = now;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

std::vector<DeviceInfo> ListDevices() {
  std::vector<DeviceInfo> devices;
  if (!EnsureSdlAudio()) return devices;
  std::string default_name;
  char* name = nullptr;
  SDL_AudioSpec format;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name) {
    default_name = name;
    SDL_free(name);
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* n = SDL_GetAudioDeviceName(i, 0);
    if (!n) continue;
    DeviceInfo info;
    info.name = n;
    info.driver = driver ? driver : "";
    info.flags = DEVICE_ENABLED;
    if (!default_name.empty() && info.name == default_name) info.flags |= DEVICE_DEFAULT;
    devices.push_back(info);
  }
  // Without a named default, the first device is the one the system picks.
  bool any_default = false;
  for (auto& d : devices) any_default = any_default || (d.flags & DEVICE_DEFAULT);
  if (!any_default && !devices.empty()) devices[0].flags |= DEVICE_DEFAULT;
  return devices;
}

bool StartOutput(int device, int freq, int* error) {
  std::lock_guard lock(g_out_mutex);
  if (device == 0) {
    StartMixerThread(freq);
    g_silent_run = true;
    g_silent_thread = std::thread(SilentLoop, freq);
    g_running = true;
    return true;
  }
  if (!EnsureSdlAudio()) {
    *error = ERROR_DRIVER;
    return false;
  }
  std::string name;
  if (device > 0) {
    std::vector<DeviceInfo> devices = ListDevices();
    if (device > static_cast<int>(devices.size())) {
      Log("Sound output: there is no device " + std::to_string(device) + " (" +
          std::to_string(devices.size()) + " listed)");
      *error = ERROR_DEVICE;
      return false;
    }
    name = devices[device - 1].name;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = freq;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  // A device period of at most a quarter of the update period keeps the first sound, pause and
  // volume changes prompt (the device takes a period's worth before anything new is heard);
  // the update thread keeps far more than that rendered ahead. SDL wants a power of two, and
  // rounds to what the driver offers.
  int period_ms = std::max(5, Config().update_period_ms.load() / 4);
  int samples = 256;
  while (samples * 2 <= freq * period_ms / 1000 && samples < 4096) samples *= 2;
  want.samples = static_cast<Uint16>(samples);
  want.callback = SdlCallback;
  StartMixerThread(freq);
  TakeAlsaMessage();  // what ALSA says from here on is about this device
  g_sdl_device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (g_sdl_device == 0) {
    std::string alsa = TakeAlsaMessage();
    Log("Sound output: \"" + (name.empty() ? std::string("the default device") : name) +
        "\" did not open: " + SDL_GetError() + (alsa.empty() ? "" : " (ALSA: " + alsa + ")"));
    StopMixerThread();
    *error = ERROR_DEVICE;
    return false;
  }
  SDL_PauseAudioDevice(g_sdl_device, 0);
  g_running = true;
  return true;
}

void StopOutput() {
  std::lock_guard lock(g_out_mutex);
  if (g_sdl_device) {
    SDL_CloseAudioDevice(g_sdl_device);
    g_sdl_device = 0;
  }
  if (g_silent_thread.joinable()) {
    g_silent_run = false;
    g_silent_thread.join();
  }
  StopMixerThread();
  g_running = false;
}

bool OutputRunning() { return g_running; }

}  // namespace audio::detail

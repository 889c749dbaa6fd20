// The audio library's process-wide state: configuration, per-thread error codes, the handle
// registry, the sync thread, the effect registry, and starting and freeing the output device.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "config.h"
#include "core.h"

namespace audio {
namespace detail {

// ==== Configuration and errors =================================================================

LibraryConfig& Config() {
  // Built on first use in a thread-safe way and shared by every thread; SetConfig writes it and
  // GetConfig reads it with no lock of this file's own.
  static LibraryConfig config;
  return config;
}

namespace {
std::mutex g_agent_mutex;
std::string g_agent;  // guarded by g_agent_mutex
// Per thread: a code set on one thread never shows in ErrorGetCode on another.
thread_local int t_error = ERROR_OK;
}  // namespace

// Returns a copy taken under the lock, so a caller never sees the string while SetConfigPtr
// replaces it.
std::string NetAgent() {
  std::lock_guard lock(g_agent_mutex);
  return g_agent;
}

namespace {
std::mutex g_log_mutex;
LOGPROC g_log_proc = nullptr;  // guarded by g_log_mutex
void* g_log_user = nullptr;    // guarded by g_log_mutex
}  // namespace

void Log(const std::string& line) {
  // The procedure and its user pointer are copied under the lock and called after it is released,
  // so a log procedure can call SetLogProc without deadlocking on the non-recursive mutex.
  LOGPROC proc;
  void* user;
  {
    std::lock_guard lock(g_log_mutex);
    proc = g_log_proc;
    user = g_log_user;
  }
  if (proc) proc(line.c_str(), user);
}

void SetError(int code) { t_error = code; }

// ==== Handle registry =============================================================================

namespace {
struct Registry {
  std::mutex mutex;
  std::map<Handle, ChannelPtr> channels;  // stream handles
  std::map<Handle, Handle> owners;        // sync/DSP/FX handle → channel handle
  // Stream, sync, DSP and FX handles all come from this one counter, so no two of them share a
  // value.
  std::atomic<Handle> next{1};
};
Registry& Reg() {
  static Registry registry;
  return registry;
}
}  // namespace

Handle NewHandle() {
  Handle h = Reg().next.fetch_add(1);
  // fetch_add wraps to 0, and 0 means no handle (FindChannel rejects it), so that value is skipped
  // by taking the next one.
  if (h == 0) h = Reg().next.fetch_add(1);  // after 4 billion handles; never 0
  return h;
}

void RegisterChannel(const ChannelPtr& channel) {
  std::lock_guard lock(Reg().mutex);
  // A channel already registered under the same handle is replaced.
  Reg().channels[channel->handle] = channel;
}

ChannelPtr FindChannel(Handle handle) {
  // Handle 0 is refused without taking the lock.
  if (handle == 0) return nullptr;
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().channels.find(handle);
  return it == Reg().channels.end() ? nullptr : it->second;
}

ChannelPtr GetChannel(Handle handle) {
  ChannelPtr c = FindChannel(handle);
  // Unlike FindChannel, a miss also records ERROR_HANDLE for the calling thread.
  if (!c) SetError(ERROR_HANDLE);
  return c;
}

ChannelPtr UnregisterChannel(Handle handle) {
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().channels.find(handle);
  if (it == Reg().channels.end()) return nullptr;
  ChannelPtr channel = it->second;
  Reg().channels.erase(it);
  // Drops every sub-handle mapped to this channel, so FindChannelOwning stops resolving them once
  // the channel is gone.
  for (auto o = Reg().owners.begin(); o != Reg().owners.end();) {
    o = (o->second == handle) ? Reg().owners.erase(o) : std::next(o);
  }
  return channel;
}

ChannelPtr FindChannelOwning(Handle sub_handle) {
  Handle owner;
  {
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().owners.find(sub_handle);
    if (it == Reg().owners.end()) return nullptr;
    owner = it->second;
  }
  return FindChannel(owner);
}

void RememberOwner(Handle sub_handle, HCHANNEL channel) {
  std::lock_guard lock(Reg().mutex);
  Reg().owners[sub_handle] = channel;
}

void ForgetOwner(Handle sub_handle) {
  std::lock_guard lock(Reg().mutex);
  Reg().owners.erase(sub_handle);
}

std::vector<ChannelPtr> AllChannels() {
  std::lock_guard lock(Reg().mutex);
  std::vector<ChannelPtr> all;
  // Returns a snapshot, so callers can free channels while walking it without holding the registry
  // lock.
  for (auto& [h, c] : Reg().channels) all.push_back(c);
  return all;
}

// ==== Sync thread =================================================================================
// Sync procedures of played channels and network events run here, one at a time, so a slow
// procedure delays other syncs but never the mixer or the device.

namespace {
class SyncThread {
 public:
  ~SyncThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The worker thread starts on the first Post, so a run that raises no sync creates none; once
  // stop_ is set, new jobs are dropped.
  void Post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      // Jobs still queued when stop_ is set are not run.
      if (stop_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while the job runs, so Post from the job itself or from other threads
      // does not wait for it.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stop_ = false;                        // guarded by mutex_
  std::thread thread_;
};

SyncThread& Syncs() {
  static SyncThread thread;
  return thread;
}
}  // namespace

// Raises every sync of `type` set on `channel` (not the mixtime ones), from the sync thread.
// Used for events noticed on threads that must not take the channel's mutex.
std::vector<SyncEntry> TakeDueSyncs(Channel& channel, DWORD type, SyncTiming timing) {
  std::vector<SyncEntry> due;
  std::lock_guard lock(channel.sync_mutex);
  for (auto it = channel.syncs.begin(); it != channel.syncs.end();) {
    // Any takes every sync of the type; Mixtime takes only the mixtime ones, and Heard only those
    // that are not.
    bool wanted = it->type == type && (timing == SyncTiming::Any ||
                                       it->mixtime == (timing == SyncTiming::Mixtime));
    if (!wanted) {
      ++it;
      continue;
    }
    due.push_back(*it);
    if (it->onetime) {
      // Called with sync_mutex held, so the lock order here is the channel's sync_mutex, then the
      // registry mutex.
      ForgetOwner(it->handle);
      it = channel.syncs.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

void PostChannelEvent(HCHANNEL handle, DWORD type, DWORD data) {
  // Captures the handle, not the channel, so a queued event does not keep a freed channel alive,
  // and it is dropped if the channel is gone by the time it runs.
  Syncs().Post([handle, type, data] {
    ChannelPtr channel = FindChannel(handle);
    if (!channel) return;
    // Only the syncs' own lock: a seek waiting on the network under the channel's lock holds
    // no sync back.
    for (auto& s : TakeDueSyncs(*channel, type, SyncTiming::Heard)) {
      // The entries were copied out and sync_mutex is released, so a procedure may set or remove
      // syncs on the same channel.
      s.proc(s.handle, handle, data, s.user);
    }
  });
}

// ==== Effect registry =============================================================================

namespace {
std::mutex g_fx_mutex;
std::map<DWORD, EffectFactory>& Factories() {
  static std::map<DWORD, EffectFactory> factories;  // guarded by g_fx_mutex
  return factories;
}
}  // namespace

std::unique_ptr<Effect> CreateEffect(DWORD type, int rate, int channels) {
  EffectFactory factory;
  {
    std::lock_guard lock(g_fx_mutex);
    auto it = Factories().find(type);
    if (it == Factories().end()) return nullptr;
    // The factory is copied and called after the lock is released, so a slow or re-entrant factory
    // does not block RegisterEffect.
    factory = it->second;
  }
  return factory(rate, channels);
}

// ==== Device state ================================================================================

namespace {
std::mutex g_device_mutex;
// -2 means not started because -1 is a device value that Init accepts.
int g_device = -2;  // guarded by g_device_mutex; -2 = not started
}  // namespace

}  // namespace detail

using namespace detail;

int ErrorGetCode() { return t_error; }

void RegisterEffect(DWORD type, EffectFactory factory) {
  std::lock_guard lock(g_fx_mutex);
  // Registering a type again replaces its factory.
  Factories()[type] = std::move(factory);
}

void SetLogProc(LOGPROC proc, void* user) {
  std::lock_guard lock(g_log_mutex);
  g_log_proc = proc;
  g_log_user = user;
}

bool SetConfig(DWORD option, DWORD value) {
  LibraryConfig& c = Config();
  // Values are read as signed, so for example 0xFFFFFFFF becomes -1 and CONFIG_BUFFER clamps it to
  // 10, while 9000 clamps to 5000.
  int v = static_cast<int>(value);
  switch (option) {
    case CONFIG_BUFFER: c.buffer_ms = std::clamp(v, 10, 5000); break;
    case CONFIG_UPDATEPERIOD: c.update_period_ms = std::clamp(v, 5, 100); break;
    case CONFIG_CURVE_VOL: c.curve_vol = value ? 1 : 0; break;
    case CONFIG_NET_TIMEOUT: c.net_timeout_ms = std::max(v, 1); break;
    case CONFIG_NET_BUFFER: c.net_buffer_ms = std::clamp(v, 100, 60000); break;
    case CONFIG_NET_PREBUF: c.net_prebuf = std::clamp(v, 0, 100); break;
    case CONFIG_NET_OPEN_TIMEOUT: c.net_open_timeout_ms = std::clamp(v, 1, 600000); break;
    case CONFIG_NET_RECONNECT: c.net_reconnect = std::clamp(v, 0, 100); break;
    case CONFIG_NET_RECONNECT_DELAY: c.net_reconnect_delay_ms = std::clamp(v, 0, 60000); break;
    case CONFIG_NET_START_MS: c.net_start_ms = std::clamp(v, 0, 60000); break;
    case CONFIG_MIDI_VOICES: c.midi_voices = std::clamp(v, 1, 1000); break;
    default: return Fail(ERROR_ILLTYPE, false);
  }
  SetError(ERROR_OK);
  return true;
}

DWORD GetConfig(DWORD option) {
  LibraryConfig& c = Config();
  int v;
  switch (option) {
    case CONFIG_BUFFER: v = c.buffer_ms; break;
    case CONFIG_UPDATEPERIOD: v = c.update_period_ms; break;
    case CONFIG_CURVE_VOL: v = c.curve_vol; break;
    case CONFIG_NET_TIMEOUT: v = c.net_timeout_ms; break;
    case CONFIG_NET_BUFFER: v = c.net_buffer_ms; break;
    case CONFIG_NET_PREBUF: v = c.net_prebuf; break;
    case CONFIG_NET_OPEN_TIMEOUT: v = c.net_open_timeout_ms; break;
    case CONFIG_NET_RECONNECT: v = c.net_reconnect; break;
    case CONFIG_NET_RECONNECT_DELAY: v = c.net_reconnect_delay_ms; break;
    case CONFIG_NET_START_MS: v = c.net_start_ms; break;
    case CONFIG_MIDI_VOICES: v = c.midi_voices; break;
    // An unknown option returns 0xFFFFFFFF with ERROR_ILLTYPE.
    default: return Fail(ERROR_ILLTYPE, static_cast<DWORD>(-1));
  }
  SetError(ERROR_OK);
  return static_cast<DWORD>(v);
}

bool SetConfigPtr(DWORD option, const char* value) {
  if (option != CONFIG_NET_AGENT) return Fail(ERROR_ILLTYPE, false);
  std::lock_guard lock(g_agent_mutex);
  // A null value stores an empty agent.
  g_agent = value ? value : "";
  SetError(ERROR_OK);
  return true;
}

bool GetDeviceInfo(DWORD device, DeviceInfo* info) {
  if (!info) return Fail(ERROR_ILLPARAM, false);
  // Device 0 is the built-in silent entry, and numbers from 1 up index ListDevices() from its
  // start.
  if (device == 0) {
    info->name = "No sound";
    info->driver = "";
    info->flags = DEVICE_ENABLED;
  } else {
    std::vector<DeviceInfo> devices = ListDevices();
    if (device > devices.size()) return Fail(ERROR_DEVICE, false);
    *info = devices[device - 1];
  }
  std::lock_guard lock(g_device_mutex);
  // DEVICE_INIT marks the device that Init last started and Free has not yet released.
  if (g_device == static_cast<int>(device)) info->flags |= DEVICE_INIT;
  SetError(ERROR_OK);
  return true;
}

bool Init(int device, DWORD freq, DWORD flags) {
  (void)flags;
  // The lock is held across StartOutput, so two concurrent Init calls cannot both start a device.
  std::lock_guard lock(g_device_mutex);
  if (g_device != -2) return Fail(ERROR_ALREADY, false);
  if (device < -1) return Fail(ERROR_DEVICE, false);
  int error = ERROR_OK;
  // A freq of 0 selects 44100 Hz.
  if (!StartOutput(device, freq ? static_cast<int>(freq) : 44100, &error)) {
    return Fail(error, false);
  }
  g_device = device;
  SetError(ERROR_OK);
  return true;
}

bool Free() {
  {
    std::lock_guard lock(g_device_mutex);
    if (g_device == -2) return Fail(ERROR_INIT, false);
    // The state is reset before StopOutput, so once this returns, a concurrent Init or GetDevice
    // already sees the library as not started.
    g_device = -2;
  }
  StopOutput();
  // Freeing the device frees every stream that plays on it; decoding channels stay.
  for (const ChannelPtr& c : AllChannels()) {
    // Iterates over the AllChannels snapshot, so the registry lock is not held while each
    // StreamFree runs.
    if (!c->decode) StreamFree(c->handle);
  }
  SetError(ERROR_OK);
  return true;
}

int GetDevice() {
  std::lock_guard lock(g_device_mutex);
  // Returns -1 when Init has not succeeded or Free has since run.
  if (g_device == -2) return Fail(ERROR_INIT, -1);
  SetError(ERROR_OK);
  return g_device;
}

}  // namespace audio

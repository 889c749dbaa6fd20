// Inside the audio layer: the library's configuration values (SetConfig), the calling thread's
// error code and the log hook. Readable from any thread.
#pragma once

#include <atomic>
#include <string>

namespace audio::detail {

struct LibraryConfig {
  std::atomic<int> buffer_ms{500};        // CONFIG_BUFFER
  std::atomic<int> update_period_ms{100}; // CONFIG_UPDATEPERIOD
  std::atomic<int> curve_vol{0};          // CONFIG_CURVE_VOL
  std::atomic<int> net_timeout_ms{5000};  // CONFIG_NET_TIMEOUT
  std::atomic<int> net_buffer_ms{5000};   // CONFIG_NET_BUFFER
  std::atomic<int> net_prebuf{75};        // CONFIG_NET_PREBUF, percent
  std::atomic<int> net_open_timeout_ms{5000};  // CONFIG_NET_OPEN_TIMEOUT
  std::atomic<int> net_reconnect{0};           // CONFIG_NET_RECONNECT, tries
  std::atomic<int> net_reconnect_delay_ms{500};  // CONFIG_NET_RECONNECT_DELAY
  std::atomic<int> net_start_ms{500};          // CONFIG_NET_START_MS
  std::atomic<int> midi_voices{128};      // CONFIG_MIDI_VOICES
};

LibraryConfig& Config();
std::string NetAgent();  // CONFIG_NET_AGENT; empty means the library's own agent

// Hands one line of diagnostics to the log procedure set with SetLogProc (if any). Any thread.
void Log(const std::string& line);

// Sets the calling thread's error code; returns `result` so failures read as one statement:
//   return Fail(ERROR_HANDLE, 0);
void SetError(int code);
template <typename T>
T Fail(int code, T result) {
  SetError(code);
  return result;
}

}  // namespace audio::detail

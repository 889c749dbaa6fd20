// The one call from the `sonderlane` executable into the player library (sonderlane-player.so,
// beside the executable, loaded with dlopen by src/main.cpp), and what crosses it. The two are
// separate images that share no C++ objects: plain C types only, and the library reaches the
// executable's hand-over server through the function pointers given here.
#pragma once

#include <stdint.h>

extern "C" {

// One hand-over record: dw_data 1 for a sender's first path, 2 for its others; `path` is UTF-8
// and valid during the call only.
typedef void (*SonderlaneHandOverFn)(void* context, int dw_data, const char* path);

// The hand-over server of a process that holds the instance lock. It has served since the first
// moments of the process and kept what it received.
struct SonderlaneHandOvers {
  void* server;  // passed back to the calls below
  // Calls `fn` on the caller's thread for each record kept until now, oldest first, before it
  // returns; from then on, on the server's thread for each record as it arrives. The caller
  // handles the kept records before anything `fn` hands to its other threads, so the order holds.
  void (*attach)(void* server, SonderlaneHandOverFn fn, void* context);
  // Stops serving and waits for a call of `fn` in progress: closes every connection, joins the
  // server's thread and removes the socket file. Safe to repeat.
  void (*stop)(void* server);
};

struct SonderlanePlayerStart {
  uint32_t size;  // sizeof(SonderlanePlayerStart), so a library of another build refuses to run
  int argc;
  char** argv;  // the whole command line, argv[0] included
  const SonderlaneHandOvers* hand_overs;  // null when this process does not hold the lock
};

// The player: languages, settings, the command-line files, the main window, the loop and the
// shutdown. Returns the process's exit code; may also end the process itself (a shutdown without
// the display). Called once, on the process's main thread.
typedef int (*SonderlanePlayerMainFn)(const SonderlanePlayerStart* start);
#define SONDERLANE_PLAYER_MAIN "sonderlane_player_main"
#define SONDERLANE_PLAYER_LIBRARY "sonderlane-player.so"

__attribute__((visibility("default"))) int sonderlane_player_main(const SonderlanePlayerStart* start);
}

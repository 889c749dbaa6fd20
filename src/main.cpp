// The program's entry, before any toolkit is loaded: --help and --version, the instance lock and
// the hand-over. The first process takes the lock and serves hand-overs at once, keeping what
// arrives until its main window can take it; then it loads the player (sonderlane-player.so,
// beside the executable) and runs it. A later process hands its files to the running player and
// ends, having loaded nothing but the C and C++ libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "handover_inbox.h"
#include "log.h"
#include "player_entry.h"
#include "settings_file.h"
#include "single_instance.h"

#ifndef SONDERLANE_VERSION
#define SONDERLANE_VERSION "0.0.0"
#endif

namespace {

// The hand-over server of the lock holder, from the start of main to the end of the player.
instance::HandOverInbox g_inbox;
instance::HandOverServer g_server;

void PrintUsage() {
  std::cout << "Usage: sonderlane [FILE...]\n"
               "A keyboard-driven media player that speaks through your screen reader.\n"
               "Plays the files, folders and playlists given (M3U, M3U8, PLS). When a player\n"
               "is already running, the files are handed to it and this process ends.\n\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n\n"
               "The keys are listed in the readme (Help menu, Readme).\n";
}

bool StartServing() {
  return g_server.Start([](int dw_data, std::string path) { g_inbox.Put(dw_data, std::move(path)); });
}

// ---- The player's access to the server (SonderlaneHandOvers) ----

void AttachPlayer(void*, SonderlaneHandOverFn fn, void* context) {
  std::vector<instance::HandOverRecord> kept = g_inbox.Attach(
      [fn, context](int dw_data, std::string path) { fn(context, dw_data, path.c_str()); });
  for (const instance::HandOverRecord& r : kept) fn(context, r.dw_data, r.path.c_str());
}

void StopServing(void*) {
  g_server.Stop();
  g_inbox.Detach();
}

// Where the player library is looked for: beside the executable, then in the folder it was built
// in (a program copied elsewhere on its own, as tools that run it from a temporary folder do,
// still finds its player there).
std::vector<std::string> PlayerLibraryPlaces() {
  std::vector<std::string> places = {ExecutableDir() + "/" + SONDERLANE_PLAYER_LIBRARY};
#ifdef SONDERLANE_BUILD_DIR
  const std::string built = std::string(SONDERLANE_BUILD_DIR) + "/" + SONDERLANE_PLAYER_LIBRARY;
  if (built != places.front()) places.push_back(built);
#endif
  return places;
}

// Loads the player library and runs it; the library stays loaded until the process ends.
int RunPlayer(int argc, char** argv, bool serving) {
  std::string tried;
  SonderlanePlayerMainFn player_main = nullptr;
  for (const std::string& path : PlayerLibraryPlaces()) {
    if (access(path.c_str(), F_OK) != 0) {
      tried += "\n  " + path + ": not there";
      continue;
    }
    // Global: the toolkit's functions that the player looks up at run time (dlsym with
    // RTLD_DEFAULT) must be found as if the player were linked into the executable. Lazy, as a
    // linked program binds: binding all of the toolkit's symbols at once costs a dozen ms more.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    player_main = library ? reinterpret_cast<SonderlanePlayerMainFn>(dlsym(library, SONDERLANE_PLAYER_MAIN))
                          : nullptr;
    if (player_main) break;
    const char* why = dlerror();
    tried += "\n  " + path + ": " + (why ? why : "no entry");
  }
  if (player_main == nullptr) {
    const std::string message = "cannot load the player library" + tried;
    std::fprintf(stderr, "sonderlane: %s\n", message.c_str());
    LogStart();
    LogWrite("ERROR", message);
    LogStop();
    return 1;
  }
  static const SonderlaneHandOvers hand_overs = {nullptr, AttachPlayer, StopServing};
  const SonderlanePlayerStart start = {sizeof start, argc, argv, serving ? &hand_overs : nullptr};
  const int code = player_main(&start);
  StopServing(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage();
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::cout << "Sonderlane " << SONDERLANE_VERSION << "\n";
    return 0;
  }

  // One player at a time. The lock holder listens from here on, so a start that comes while it
  // loads, or while it opens a slow stream, finds it listening; a later start hands its files
  // over and ends.
  instance::InstanceLock lock;
  if (!lock.Acquire() &&
      instance::MustHandOver(ReadAllowMultipleInstances(), instance::HasFileArguments(args))) {
    LogStart();
    const instance::HandOver outcome =
        instance::HandOverOrTakeLock(lock, instance::ExistingPathArguments(args));
    LogStop();
    if (outcome == instance::HandOver::kDone) return 0;
    // kLockTaken: the holder ended meanwhile and this process is the first now.
    // kNoReceiver: the holder cannot be reached, and this process runs beside it.
  }
  const bool serving = lock.held() && StartServing();
  return RunPlayer(argc, argv, serving);
}

// Loading libmpv and finding its entry points.
#include "mpv_library.h"

#include <dlfcn.h>

#include <mutex>

#include "log.h"

namespace video {

namespace {

// Process-wide state behind `mutex`. `decided` says Decide has run for the current `names`,
// `usable` says `api` is complete, and `names` is tried in order.
struct Loaded {
  std::mutex mutex;
  bool decided = false;
  MpvApi api;
  bool usable = false;
  std::vector<std::string> names = {"libmpv.so.2", "libmpv.so.1"};
};

Loaded& State() {
  static Loaded loaded;
  return loaded;
}

template <typename F>
bool Find(void* library, const char* name, F& slot) {
  // The dlsym result is cast to the slot's own function-pointer type; the slot is null when the
  // symbol is absent.
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// Finds every entry point in `library`; false when one is missing.
bool FindAll(void* library, MpvApi& api) {
  // `&=` does not short-circuit, so every lookup runs even after one fails, and the result is
  // false when any entry point is missing.
  bool ok = true;
  ok &= Find(library, "mpv_create", api.create);
  ok &= Find(library, "mpv_initialize", api.initialize);
  ok &= Find(library, "mpv_destroy", api.destroy);
  ok &= Find(library, "mpv_terminate_destroy", api.terminate_destroy);
  ok &= Find(library, "mpv_set_option", api.set_option);
  ok &= Find(library, "mpv_set_option_string", api.set_option_string);
  ok &= Find(library, "mpv_command", api.command);
  ok &= Find(library, "mpv_command_async", api.command_async);
  ok &= Find(library, "mpv_command_string", api.command_string);
  ok &= Find(library, "mpv_set_property", api.set_property);
  ok &= Find(library, "mpv_set_property_string", api.set_property_string);
  ok &= Find(library, "mpv_get_property", api.get_property);
  ok &= Find(library, "mpv_get_property_string", api.get_property_string);
  ok &= Find(library, "mpv_observe_property", api.observe_property);
  ok &= Find(library, "mpv_wait_event", api.wait_event);
  ok &= Find(library, "mpv_free", api.free);
  ok &= Find(library, "mpv_free_node_contents", api.free_node_contents);
  ok &= Find(library, "mpv_error_string", api.error_string);
  return ok;
}

// Clears `usable` and `api` first, so deciding again after the names change keeps nothing from the
// earlier table. The first name that both loads and has every entry point wins. For example, if
// libmpv.so.2 is absent and libmpv.so.1 is complete, the table comes from libmpv.so.1.
void Decide(Loaded& s) {
  s.decided = true;
  s.usable = false;
  s.api = MpvApi{};
  for (const std::string& name : s.names) {
    // The library stays loaded: the engine plays through it, and unloading would also strand
    // what its initialisers allocated.
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) continue;
    if (FindAll(library, s.api)) {
      s.usable = true;
      return;
    }
    LogFailure("VIDEO", "library", name + " lacks an entry point the video engine needs; not used");
    // Drops the partial table, so the next name starts empty and a total failure leaves every slot
    // null.
    s.api = MpvApi{};
  }
}

}  // namespace

const MpvApi* Mpv() {
  Loaded& s = State();
  // The lock lets concurrent first calls decide only once; later calls just read the kept answer.
  std::lock_guard lock(s.mutex);
  if (!s.decided) Decide(s);
  return s.usable ? &s.api : nullptr;
}

void SetMpvLibraryNamesForTesting(std::vector<std::string> names) {
  Loaded& s = State();
  std::lock_guard lock(s.mutex);
  s.names = std::move(names);
  // Forces Decide at the next Mpv call with the new names.
  s.decided = false;
}

}  // namespace video

// GLib runs every loop of the toolkit, modal dialogs and message boxes included, and counts how
// deeply they are nested; its idle sources are dispatched by whichever loop runs. The functions
// are looked up in the running toolkit so that no GLib headers are needed; without them wx's own
// loop bookkeeping answers, which knows only the loops wx runs itself.
#include "nested_loop.h"

#include <dlfcn.h>

#include <wx/evtloop.h>

namespace app {

namespace {

template <typename F>
F Glib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

int RunTask(void* task) {
  reinterpret_cast<void (*)()>(task)();
  return 0;  // G_SOURCE_REMOVE: once
}

}  // namespace

bool InsideNestedEventLoop() {
  static const auto depth = Glib<int (*)()>("g_main_depth");
  if (depth) return depth() > 1;
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  return active && !active->IsMain();
}

bool RunInAnyLoop(void (*task)()) {
  // g_idle_add may be called from any thread; the default context wakes up for it.
  using IdleAdd = unsigned (*)(int (*)(void*), void*);
  static const auto idle_add = Glib<IdleAdd>("g_idle_add");
  if (!idle_add) return false;
  return idle_add(RunTask, reinterpret_cast<void*>(task)) != 0;
}

}  // namespace app

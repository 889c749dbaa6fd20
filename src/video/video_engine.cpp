// Whether libmpv loads: opened once with dlopen and kept for the life of the process. The video
// engine plays through the same handle; unloading it would also strand what its initialisers
// allocated.
#include "video_engine.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>

namespace video {

namespace {

void* OpenEngineLibrary() {
  for (const char* name : {"libmpv.so.2", "libmpv.so.1"}) {
    if (void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) return library;
  }
  return nullptr;
}

}  // namespace

bool VideoEngineLoadable() {
  static std::once_flag once;
  static void* library = nullptr;
  std::call_once(once, [] { library = OpenEngineLibrary(); });
  return library != nullptr;
}

}  // namespace video

// Whether libmpv loads: opened with dlopen and closed again.
#include "video_engine.h"

#include <dlfcn.h>

#include <initializer_list>

namespace video {

bool VideoEngineLoadable() {
  for (const char* name : {"libmpv.so.2", "libmpv.so.1"}) {
    if (void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
      dlclose(library);
      return true;
    }
  }
  return false;
}

}  // namespace video

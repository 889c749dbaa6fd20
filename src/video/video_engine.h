// The video engine's library: libmpv, loaded at run time when the system has it.
#pragma once

namespace video {

// True when libmpv can be loaded (libmpv.so.2, then libmpv.so.1). The first call loads it, which
// takes a moment: call it on a worker. The library stays loaded.
bool VideoEngineLoadable();

}  // namespace video

// libmpv, loaded at run time with dlopen: the entry points the video engine calls, found once and
// kept for the life of the process. The library's own header gives the types; nothing links to
// it, so the program runs (audio only) where it is absent. Any thread.
#pragma once

#include <mpv/client.h>

#include <string>
#include <vector>

namespace video {

// The entry points of libmpv the engine relies on. All are set when the table is usable.
struct MpvApi {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_destroy) destroy = nullptr;
  decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&mpv_set_option) set_option = nullptr;
  decltype(&mpv_set_option_string) set_option_string = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_command_async) command_async = nullptr;
  decltype(&mpv_command_string) command_string = nullptr;
  decltype(&mpv_set_property) set_property = nullptr;
  decltype(&mpv_set_property_string) set_property_string = nullptr;
  decltype(&mpv_get_property) get_property = nullptr;
  decltype(&mpv_get_property_string) get_property_string = nullptr;
  decltype(&mpv_observe_property) observe_property = nullptr;
  decltype(&mpv_wait_event) wait_event = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_free_node_contents) free_node_contents = nullptr;
  decltype(&mpv_error_string) error_string = nullptr;
};

// The table, or null when no library file loads or one of the entry points is missing. The
// first call decides (it loads the library, which takes a moment); the answer is kept.
const MpvApi* Mpv();

// Tests: the file names tried instead of libmpv.so.2 and libmpv.so.1 (a name that cannot be
// found stands for a machine without libmpv), and the answer decided again at the next call.
// Call it before the engine starts, or after it is shut down.
void SetMpvLibraryNamesForTesting(std::vector<std::string> names);

}  // namespace video

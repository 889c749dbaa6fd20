// The UI thread's identity, taken while the program's static objects are made (on the main thread,
// before any other thread exists).
#include "thread_check.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace support {

namespace {

const std::thread::id g_ui_thread = std::this_thread::get_id();

}  // namespace

bool OnUiThread() { return std::this_thread::get_id() == g_ui_thread; }

void UiThreadViolation(const char* what) {
  std::fprintf(stderr, "Sonderlane: %s called off the UI thread\n", what);
  std::abort();
}

}  // namespace support

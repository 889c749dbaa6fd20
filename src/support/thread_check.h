// Who may touch what: state owned by the UI thread (the settings, the player, the playlist, the
// database) asserts on entry that it is called there. The UI thread is the program's main thread
// (the toolkit's loop runs on it; tests run on it too). Checked in debug and sanitizer builds
// (SONDERLANE_THREAD_CHECKS), where a call from another thread reports the function and aborts;
// release builds check nothing.
#pragma once

namespace support {

// True on the thread that started the program.
bool OnUiThread();

// Reports `what` (a function name) called off the UI thread and aborts.
[[noreturn]] void UiThreadViolation(const char* what);

}  // namespace support

#ifdef SONDERLANE_THREAD_CHECKS
#define SL_ASSERT_UI_THREAD()                                              \
  do {                                                                     \
    if (!::support::OnUiThread()) ::support::UiThreadViolation(__func__); \
  } while (0)
#else
#define SL_ASSERT_UI_THREAD() \
  do {                        \
  } while (0)
#endif

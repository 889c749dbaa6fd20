// The loss of the X display. Kept apart because Xlib's header defines names (None, Status)
// that clash with the program's own.
#include "display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace app {

namespace {

void (*g_handler)() = nullptr;

int OnIoError(Display*) {
  if (g_handler) g_handler();
  _exit(0);
}

}  // namespace

void SetDisplayLossHandler(void (*handler)()) {
  g_handler = handler;
  XSetIOErrorHandler(OnIoError);
}

}  // namespace app

// What runs when the X display goes away (the desktop session ended, the X server died): the
// toolkit would end the process at once, losing the settings and the playback state.
#pragma once

namespace app {

// `handler` runs once when the connection to the display is lost; it must save what must be
// saved without touching any window, and not return (it should end the process).
void SetDisplayLossHandler(void (*handler)());

}  // namespace app

// The toolkit's event loops as the shutdown sees them: whether a modal dialog, a message box or a
// file chooser runs its own loop on top of the main one, and a way to reach the UI thread in
// whatever loop runs, also before the main loop has started.
#pragma once

namespace app {

// True while such a nested loop runs. A window that owns the dialog cannot be destroyed then:
// the dialog's code is still on the stack and returns into it.
bool InsideNestedEventLoop();

// Runs `task` once on the UI thread, from any thread, in whichever loop runs next: the main
// loop, a dialog's, or a message box shown while the main window is being made (wx's CallAfter
// waits for the main loop). False when the toolkit's loop cannot be reached.
bool RunInAnyLoop(void (*task)());

}  // namespace app

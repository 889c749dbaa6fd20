// The keys of the main window (its accelerator table): which key with which modifiers runs which
// command, in table order, and the lookup the main window does for every key press.
#pragma once

#include <vector>

namespace app {

struct KeyBinding {
  int modifiers;  // wxMOD_* bits: wxMOD_CONTROL, wxMOD_SHIFT, wxMOD_ALT
  int key;        // wx key code: an upper-case letter, a digit, a punctuation character or WXK_*
  int command;
};

// Every binding of the main window, in table order.
const std::vector<KeyBinding>& MainKeyTable();

// The command of a key press, or 0 when the key has none. `raw_key` is the X key code of the key
// pressed (0 when unknown): on layouts whose top-row keys type symbols unshifted (French AZERTY
// gives "&" for the key of 1), the digit keys are recognised by their position, as on Windows.
int CommandForKey(int modifiers, int key, int raw_key = 0);

}  // namespace app

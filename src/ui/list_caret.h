// The caret of a list box: the line the keyboard is on, which a screen reader announces. With
// several lines selected it is the line the user moved to last, not the first selected one.
// UI thread only.
#pragma once

class wxListBox;

namespace ui {

// The caret line, or -1 when there is none.
int ListCaret(wxListBox* list);

// Puts the caret on `line` and makes it the only selected line (other lines can be selected
// afterwards). Does nothing for an invalid line.
void SetListCaret(wxListBox* list, int line);

}  // namespace ui

// Filling a list box from the items it shows, one line an item. UI thread only.
#pragma once

#include <string>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxListBox;

namespace ui {

// The lines of `items`: `line_of(item)` (UTF-8) for each, in order.
template <class Items, class LineOf>
wxArrayString ListLines(const Items& items, LineOf line_of) {
  wxArrayString lines;
  for (const auto& item : items) lines.Add(wxString::FromUTF8(std::string(line_of(item))));
  return lines;
}

// Replaces the lines of `list` with `lines`; when there are any, the caret goes to `caret`,
// clamped to the list, and it is the one selected line.
void RefillList(wxListBox* list, const wxArrayString& lines, int caret);

}  // namespace ui

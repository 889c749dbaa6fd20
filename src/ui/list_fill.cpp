// Filling a list box from its items.
#include "list_fill.h"

#include <algorithm>

#include <wx/listbox.h>

#include "list_caret.h"

namespace ui {

void RefillList(wxListBox* list, const wxArrayString& lines, int caret) {
  list->Set(lines);
  if (lines.empty()) return;
  SetListCaret(list, std::clamp(caret, 0, static_cast<int>(lines.size()) - 1));
}

}  // namespace ui

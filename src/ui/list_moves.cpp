// The sentence said after an entry of a user-ordered list moved.
#include "list_moves.h"

#include "tr.h"

namespace ui {

std::string MovedText(const std::string& name, const std::string* name_above) {
  if (!name_above) return name + Tr(" moved to top");
  return name + Tr(" moved below ") + *name_above;
}

}  // namespace ui

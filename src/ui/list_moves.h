// Moving an entry of a list the user orders by hand (radio favorites, podcast subscriptions) one
// place up or down, and the sentence said about its new place. No wx. UI thread only (the
// caller's store of the order is the library database).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// What is said about `name` after a move: "Jazz moved to top" when nothing stands above it, else
// "Jazz moved below Rock" with the name above.
std::string MovedText(const std::string& name, const std::string* name_above);

// Moves list[index] one place up (delta -1) or down (+1): swaps it with its neighbour, hands the
// whole list to `save_order` and returns what is said. Nothing (and no change) when `index` or
// its target lies outside the list. Entries have a `name`.
template <typename Entry, typename SaveOrder>
std::optional<std::string> MoveListEntry(std::vector<Entry>& list, int index, int delta,
                                         SaveOrder&& save_order) {
  const int count = static_cast<int>(list.size());
  const int target = index + delta;
  if (index < 0 || index >= count || target < 0 || target >= count) return std::nullopt;
  std::swap(list[index], list[target]);
  save_order(list);
  return MovedText(list[target].name, target == 0 ? nullptr : &list[target - 1].name);
}

}  // namespace ui

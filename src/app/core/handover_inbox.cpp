// The records a lock holder receives before its main window exists, and the switch to passing
// them on as they come.
#include "handover_inbox.h"

#include <utility>

namespace instance {

void HandOverInbox::Put(int dw_data, std::string path) {
  std::lock_guard lock(mutex_);
  if (consumer_) {
    consumer_(dw_data, std::move(path));
  } else {
    kept_.push_back({dw_data, std::move(path)});
  }
}

std::vector<HandOverRecord> HandOverInbox::Attach(Consumer consumer) {
  std::lock_guard lock(mutex_);
  consumer_ = std::move(consumer);
  return std::exchange(kept_, {});
}

void HandOverInbox::Detach() {
  Consumer gone;
  std::lock_guard lock(mutex_);
  gone = std::exchange(consumer_, nullptr);
}

}  // namespace instance

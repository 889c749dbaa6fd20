// Hand-over records that reach the lock holder before its main window can take them. The server
// thread puts every record here from the first moments of the process; once the window is made,
// the player attaches, takes the records kept so far, oldest first, and from then on gets each
// record as it arrives. No record is lost, doubled or reordered across the attach.
//
// Threads: Put on the server's thread; Attach and Detach on the player's UI thread. The consumer
// runs on the server's thread under the inbox's lock: it should only queue the record.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace instance {

struct HandOverRecord {
  int dw_data;
  std::string path;
};

class HandOverInbox {
 public:
  using Consumer = std::function<void(int dw_data, std::string path)>;

  // Passes the record to the consumer, or keeps it while none is attached.
  void Put(int dw_data, std::string path);
  // Attaches `consumer` (replacing one attached before) and returns the records kept until now,
  // oldest first. A record put meanwhile is either among them or goes to the consumer.
  std::vector<HandOverRecord> Attach(Consumer consumer);
  // Detaches the consumer, waiting for a call of it in progress: what it captured may go away
  // after this returns. Later records are kept again.
  void Detach();

 private:
  // Guarded by mutex_.
  std::mutex mutex_;
  Consumer consumer_;
  std::vector<HandOverRecord> kept_;
};

}  // namespace instance

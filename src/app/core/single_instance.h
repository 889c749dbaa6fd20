// One running instance per user: the instance lock, and the hand-over by which a later process
// passes its files to the running one over a Unix-domain socket in the user's runtime folder.
//
// Start-up order: InstanceLock::Acquire before anything else, and the lock holder starts its one
// HandOverServer right after (records that come before its main window can take them wait in a
// HandOverInbox, handover_inbox.h); it stops the server at shutdown. When the lock is taken and
// MustHandOver says so, HandOverOrTakeLock(lock, ExistingPathArguments(args)) decides: handed
// over (end with exit code 0), the lock came free (serve and run), or nobody takes the records
// (run as a full instance beside the unreachable one).
//
// Nothing here needs a display or the player: the executable links this before it loads the
// player (src/main.cpp).
//
// The wire record (all integers little-endian): the 4 bytes "SLH1", dw_data (uint32), the
// path's length in bytes (uint32, 1 .. kMaxPathBytes), then the path as UTF-8 without a NUL.
// The receiver answers each well-formed record with the single byte 1; anything else closes
// the connection without an answer.
//
// Threads: the pure helpers and InstanceLock run anywhere; HandOverPaths blocks its caller (at
// most kReplyTimeoutMs per record), HandOverOrTakeLock at most about twice that; HandOverServer
// calls `deliver` on a thread of its own, which takes no signals.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace instance {

// File names inside the runtime folder.
inline constexpr const char* kLockFileName = "SonderlaneSingleInstance.lock";
inline constexpr const char* kSocketFileName = "SonderlaneWindow.sock";

// The longest path a record carries, in bytes.
inline constexpr int kMaxPathBytes = 32767;
// How long a sender waits for the connection and for the answer to each record: a hung
// receiver cannot hold a starting process longer than this.
inline constexpr int kReplyTimeoutMs = 3000;
// How long the receiver waits for a connection's next record to arrive whole: a client that
// stalls, or trickles bytes, loses its connection after this.
inline constexpr int kClientIdleTimeoutMs = 2000;
// How often a sender that finds the lock taken but nobody listening tries again: the holder
// listens a moment after it takes the lock, and lets go of it a moment after it stops listening.
inline constexpr int kRetryPeriodMs = 5;

// The program's runtime folder, created with mode 0700 when missing: $XDG_RUNTIME_DIR/sonderlane
// when XDG_RUNTIME_DIR names an absolute folder, else /tmp/sonderlane-<uid>. Empty when it
// cannot be created, or is not a real folder (a symbolic link is refused), or is owned by another
// user, or is writable by group or others.
std::string RuntimeDir();

// The exclusive lock that marks the first instance, held until the object is destroyed or the
// process ends (the kernel drops it when the process dies, however it dies).
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock on kLockFileName in RuntimeDir() without waiting. False only when another
  // open of the lock file holds it (an instance runs). True when this object holds it, and also
  // when the lock cannot be taken for another reason (no runtime folder, no locks on the file
  // system): nothing could be handed over then, so the process runs as a full instance.
  bool Acquire();
  // Whether this object holds the lock.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---- Sending side ----

// Connects to the running instance's socket and sends `paths` in order, dw_data 1 for the first
// and 2 for each later one, waiting up to `timeout_ms` for the connection and for each answer
// before the next record. Paths that are empty, longer than kMaxPathBytes or hold a NUL are
// skipped (they are not counted either). An empty list only checks that an instance listens.
// False when no instance takes the hand-over: no socket file, nobody listening on it (a stale
// file), or no answer to the first record; then the caller starts normally. Once the first
// record was answered the hand-over is the running instance's, and the result is true even when
// a later record goes unanswered.
bool HandOverPaths(const std::vector<std::string>& paths, int timeout_ms = kReplyTimeoutMs);

// What a process that found the lock taken ends up doing.
enum class HandOver {
  kDone,        // the running instance took the paths: end with exit code 0
  kLockTaken,   // the holder ended meanwhile and `lock` now holds the lock: run as the first
  kNoReceiver,  // nobody took the paths: run as a full instance without the lock
};
// HandOverPaths(paths, timeout_ms), retried every kRetryPeriodMs for up to `wait_ms` while
// nobody listens on the socket and the lock stays taken (its holder is starting or ending);
// each round first tries `lock` again. A receiver that accepts the connection but does not
// answer the first record is not waited for again.
HandOver HandOverOrTakeLock(InstanceLock& lock, const std::vector<std::string>& paths,
                            int wait_ms = kReplyTimeoutMs, int timeout_ms = kReplyTimeoutMs);

// ---- Receiving side ----

// Listens on kSocketFileName in RuntimeDir() and hands every well-formed record to `deliver`.
// Only the lock holder runs one. One thread serves all connections together, so a client that
// stalls or sends garbage delays nobody: garbage closes its connection at once, silence closes
// it after the idle time-out. Connections from another user are closed unread. Records that are
// ready together are delivered oldest connection first.
class HandOverServer {
 public:
  // Called on the server's thread, in the order records arrive on each connection; it should
  // only queue the record for the UI thread. The answer goes out after it returns.
  using Deliver = std::function<void(int dw_data, std::string path)>;

  explicit HandOverServer(int idle_timeout_ms = kClientIdleTimeoutMs);
  ~HandOverServer();  // stops
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // Removes a stale socket file, binds, listens and starts the thread. False when there is no
  // runtime folder, the socket cannot be made, another server answers on the socket (its file is
  // left alone) or this server already runs.
  bool Start(Deliver deliver);
  // Closes every connection, joins the thread and removes the socket file. Safe to repeat.
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Run();

  // Immutable while the thread runs.
  int idle_timeout_ms_;
  Deliver deliver_;
  std::string socket_path_;
  // The socket file this server made: Stop removes only that one.
  unsigned long socket_dev_ = 0, socket_ino_ = 0;
  int listen_fd_ = -1;
  int wake_read_ = -1, wake_write_ = -1;  // Stop() writes a byte to end the thread
  std::thread thread_;
};

// ---- Command-line arguments (`args` are the arguments after the program name) ----

// The arguments that name an existing file-system object, in order, made absolute against the
// current folder (the running instance has a folder of its own). URLs and missing paths are
// left out.
std::vector<std::string> ExistingPathArguments(const std::vector<std::string>& args);
// Whether at least one argument names an existing file-system object.
bool HasFileArguments(const std::vector<std::string>& args);
// Whether a process that finds an instance running must hand over and end: always when multiple
// instances are not allowed, and with file arguments even when they are.
bool MustHandOver(bool allow_multiple, bool has_file_args);

}  // namespace instance

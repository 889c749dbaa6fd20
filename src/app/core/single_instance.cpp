// The single-instance lock (flock on a file in the runtime folder), the hand-over socket on both
// sides, and the command-line helpers of start-up.
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace instance {

namespace {

using Clock = std::chrono::steady_clock;

// ---- The wire record ----

constexpr char kMagic[4] = {'S', 'L', 'H', '1'};
constexpr size_t kHeaderBytes = 12;  // magic, dw_data, length
constexpr char kReply = 1;
// Connections served at once; further ones wait in the listen queue until a slot frees.
constexpr size_t kMaxClients = 32;
constexpr int kListenBacklog = 64;
// After running out of file descriptors the server stops accepting for this long instead of
// spinning on a listen socket that stays readable.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

bool ValidPath(const std::string& path) {
  return !path.empty() && path.size() <= static_cast<size_t>(kMaxPathBytes) &&
         path.find('\0') == std::string::npos;
}

std::string EncodeRecord(int dw_data, const std::string& path) {
  std::string record(kHeaderBytes, '\0');
  std::memcpy(record.data(), kMagic, sizeof kMagic);
  PutU32(record.data() + 4, static_cast<uint32_t>(dw_data));
  PutU32(record.data() + 8, static_cast<uint32_t>(path.size()));
  return record + path;
}

// ---- Files and sockets ----

bool IsPrivateDir(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string MakePrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateDir(dir) ? dir : std::string();
}

std::string SocketPath() {
  std::string dir = RuntimeDir();
  return dir.empty() ? dir : dir + "/" + kSocketFileName;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// A connected socket to `path`, or -1 with the reason in `error`. Waits at most `timeout_ms`
// when the listen queue is full.
int ConnectTo(const std::string& path, int timeout_ms, int* error = nullptr) {
  int ignored;
  int& why = error ? *error : ignored;
  why = ENAMETOOLONG;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  why = errno;
  if (fd < 0) return -1;
  timeout_ms = std::max(timeout_ms, 1);  // a zero time-out would wait for ever
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    why = errno;
    close(fd);
    return -1;
  }
  why = 0;
  return fd;
}

// Sends all of `data` (each send waits at most the socket's send time-out).
bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits for the receiver's answer to one record until `deadline`.
bool AwaitReply(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char answer = 0;
    ssize_t n = recv(fd, &answer, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && answer == kReply;
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// `path` made absolute against the current folder: "." steps are dropped, and ".." steps too
// when that still names the same object (through a symbolic link it may not).
std::string MakeAbsolute(const std::string& path) {
  if (path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::filesystem::path joined = std::filesystem::path(cwd) / path;
  std::string normal = joined.lexically_normal().string();
  return SameFile(normal, path) ? normal : joined.string();
}

}  // namespace

// ---- The runtime folder and the lock ----

std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return MakePrivateDir(std::string(xdg) + "/sonderlane");
  return MakePrivateDir("/tmp/sonderlane-" + std::to_string(geteuid()));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::Acquire() {
  if (fd_ >= 0) return true;
  const std::string dir = RuntimeDir();
  if (dir.empty()) return true;
  const std::string path = dir + "/" + kLockFileName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return true;
  }
  const int error = errno;
  close(fd);
  return error != EWOULDBLOCK;
}

// ---- Sending side ----

namespace {

enum class Sent { kAnswered, kNotListening, kNoAnswer };

// HandOverPaths, telling apart nobody listening (no socket file, or a stale one) from a receiver
// that took the connection but did not answer the first record.
Sent SendPaths(const std::vector<std::string>& paths, int timeout_ms) {
  const int fd = ConnectTo(SocketPath(), timeout_ms);
  if (fd < 0) return Sent::kNotListening;
  int sent = 0;
  bool answered = false;
  for (const std::string& path : paths) {
    if (!ValidPath(path)) continue;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const bool ok = SendAll(fd, EncodeRecord(sent == 0 ? 1 : 2, path)) && AwaitReply(fd, deadline);
    ++sent;
    if (!ok) break;
    answered = true;
  }
  close(fd);
  return sent == 0 || answered ? Sent::kAnswered : Sent::kNoAnswer;
}

}  // namespace

bool HandOverPaths(const std::vector<std::string>& paths, int timeout_ms) {
  return SendPaths(paths, timeout_ms) == Sent::kAnswered;
}

HandOver HandOverOrTakeLock(InstanceLock& lock, const std::vector<std::string>& paths, int wait_ms,
                            int timeout_ms) {
  const auto give_up = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // The lock first: a holder that has ended leaves a stale socket file behind it.
    if (lock.Acquire()) return lock.held() ? HandOver::kLockTaken : HandOver::kNoReceiver;
    switch (SendPaths(paths, timeout_ms)) {
      case Sent::kAnswered: return HandOver::kDone;
      case Sent::kNoAnswer: return HandOver::kNoReceiver;
      case Sent::kNotListening: break;
    }
    if (Clock::now() >= give_up) return HandOver::kNoReceiver;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPeriodMs));
  }
}

// ---- Receiving side ----

HandOverServer::HandOverServer(int idle_timeout_ms) : idle_timeout_ms_(idle_timeout_ms) {}

HandOverServer::~HandOverServer() { Stop(); }

bool HandOverServer::Start(Deliver deliver) {
  if (running()) return false;
  const std::string path = SocketPath();
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // A socket file nobody listens on is left over; one that answers, or whose listen queue
    // is full, belongs to a live server.
    int error = 0;
    if (int probe = ConnectTo(path, 500, &error); probe >= 0) close(probe);
    if (error != ECONNREFUSED) return false;
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int wake[2] = {-1, -1};
  bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    chmod(path.c_str(), 0600);
    ok = lstat(path.c_str(), &st) == 0 && listen(fd, kListenBacklog) == 0 &&
         pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
    if (!ok) unlink(path.c_str());
  }
  if (!ok) {
    close(fd);
    return false;
  }
  deliver_ = std::move(deliver);
  socket_path_ = path;
  socket_dev_ = st.st_dev;
  socket_ino_ = st.st_ino;
  listen_fd_ = fd;
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  // The thread takes no signals: it may start before the program decides which thread takes
  // its termination signals, and a signal delivered here would end the process unsaved.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool started = true;
  try {
    thread_ = std::thread(&HandOverServer::Run, this);
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) Stop();
  return started;
}

void HandOverServer::Stop() {
  if (thread_.joinable()) {
    const char stop = 1;
    while (write(wake_write_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  struct stat st;
  if (!socket_path_.empty() && lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ &&
      st.st_ino == socket_ino_) {
    unlink(socket_path_.c_str());
  }
  socket_path_.clear();
  for (int* fd : {&listen_fd_, &wake_read_, &wake_write_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  deliver_ = nullptr;
}

namespace {

// ---- Server thread ----

struct Client {
  int fd;
  std::string pending;         // bytes of the record being read
  Clock::time_point deadline;  // the record must be complete by then
};

// Reads what `client` sent and answers each complete record. False when the connection ends:
// closed by the client, a read error, or garbage.
bool ServeClient(Client& client, const HandOverServer::Deliver& deliver, Clock::duration idle) {
  char chunk[4096];
  ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return false;
  client.pending.append(chunk, static_cast<size_t>(n));
  while (client.pending.size() >= kHeaderBytes) {
    const char* head = client.pending.data();
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t length = GetU32(head + 8);
    if (length == 0 || length > static_cast<uint32_t>(kMaxPathBytes)) return false;
    if (client.pending.size() < kHeaderBytes + length) break;
    const uint32_t dw_data = GetU32(head + 4);
    std::string path = client.pending.substr(kHeaderBytes, length);
    client.pending.erase(0, kHeaderBytes + length);
    if (path.find('\0') != std::string::npos) return false;
    try {
      deliver(static_cast<int>(std::min<uint32_t>(dw_data, INT_MAX)), std::move(path));
    } catch (...) {
      // The receiver's failure is its own; the sender still gets its answer.
    }
    if (send(client.fd, &kReply, 1, MSG_NOSIGNAL) != 1) return false;
    client.deadline = Clock::now() + idle;
  }
  return true;
}

}  // namespace

void HandOverServer::Run() {
  const Clock::duration idle = std::chrono::milliseconds(idle_timeout_ms_);
  const uid_t me = geteuid();
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  Clock::time_point accept_paused_until{};
  for (;;) {
    Clock::time_point now = Clock::now();
    const bool accepting = clients.size() < kMaxClients && now >= accept_paused_until;
    fds.assign({{wake_read_, POLLIN, 0}, {accepting ? listen_fd_ : -1, POLLIN, 0}});
    Clock::time_point wake_by = accepting ? Clock::time_point::max() : accept_paused_until;
    for (const Client& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      wake_by = std::min(wake_by, c.deadline);
    }
    const int timeout = wake_by == Clock::time_point::max() ? -1 : RemainingMs(wake_by);
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;  // Stop()
    now = Clock::now();
    // Oldest connection first, so that records ready together (a burst that came while the
    // thread was busy) are delivered in the order their senders connected.
    size_t kept = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
      bool keep = true;
      if (fds[i + 2].revents != 0) {
        keep = ServeClient(clients[i], deliver_, idle);
      } else if (now >= clients[i].deadline) {
        keep = false;
      }
      if (!keep) {
        close(clients[i].fd);
        continue;
      }
      if (kept != i) clients[kept] = std::move(clients[i]);
      ++kept;
    }
    clients.erase(clients.begin() + static_cast<long>(kept), clients.end());
    if (!(fds[1].revents & POLLIN)) continue;
    while (clients.size() < kMaxClients) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          accept_paused_until = Clock::now() + kAcceptPause;
        }
        break;
      }
      ucred peer{};
      socklen_t size = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != me) {
        close(fd);  // another user's process: never read
        continue;
      }
      clients.push_back({fd, {}, Clock::now() + idle});
    }
  }
  for (const Client& c : clients) close(c.fd);
}

// ---- Command-line arguments ----

std::vector<std::string> ExistingPathArguments(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (Exists(arg)) paths.push_back(MakeAbsolute(arg));
  }
  return paths;
}

bool HasFileArguments(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), Exists);
}

bool MustHandOver(bool allow_multiple, bool has_file_args) {
  return !allow_multiple || has_file_args;
}

}  // namespace instance

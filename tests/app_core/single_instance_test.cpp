// The single-instance lock across processes and the hand-over socket: records arrive whole and in
// order, parallel senders are all served, a dead or hung receiver never holds a sender, a sender
// that comes while the holder starts or ends waits for it, garbage, stalled or foreign clients
// never hold up a well-formed one, and records kept before the window exists keep their order.
#include "single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "child_process.h"
#include "handover.h"
#include "handover_inbox.h"
#include "media.h"

using testsupport::ChildProcess;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// ---- The lock holder run in a child process ----
// Started as this test program with SONDERLANE_TEST_LOCK_REPORT set: takes the lock, writes "1"
// (first) or "0" (lock busy) into that file, and waits to be killed (30 s at most).
constexpr const char* kReportVariable = "SONDERLANE_TEST_LOCK_REPORT";

[[maybe_unused]] const bool kRunAsLockHolder = [] {
  const char* report = std::getenv(kReportVariable);
  if (!report) return false;
  instance::InstanceLock lock;
  const std::string result = lock.Acquire() ? "1" : "0";
  const std::string temp = std::string(report) + ".tmp";
  testsupport::WriteFileBytes(temp, result);
  std::rename(temp.c_str(), report);
  for (int i = 0; i < 300; ++i) usleep(100 * 1000);
  _exit(0);
}();

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What a HandOverServer delivered, waited for with a time-out.
class Inbox {
 public:
  instance::HandOverServer::Deliver Sink() {
    return [this](int dw_data, std::string path) {
      std::lock_guard lock(mutex_);
      records_.emplace_back(dw_data, std::move(path));
      cv_.notify_all();
    };
  }
  std::vector<std::pair<int, std::string>> WaitFor(size_t count, int timeout_ms = 3000) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                 [&] { return records_.size() >= count; });
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int, std::string>> records_;
};

// A raw client of the socket, for clients that do not follow the protocol.
int RawConnect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = instance::RuntimeDir() + "/" + instance::kSocketFileName;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A record as the protocol frames it, with a length of our choosing.
std::string Record(uint32_t dw_data, const std::string& path, uint32_t length) {
  std::string r = "SLH1";
  for (uint32_t v : {dw_data, length}) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return r + path;
}

// Waits up to `timeout_ms` for the server to end the connection: 0 when it closed it (an end of
// file, or a reset when it left bytes unread), 1 when it answered instead, -1 when it did neither.
int AwaitClose(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return -1;
  char c;
  return recv(fd, &c, 1, 0) == 1 ? 1 : 0;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_runtime_) {
      setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::string File(const std::string& name, const std::string& bytes = "x") {
    testsupport::WriteFileBytes(files_.file(name), bytes);
    return files_.file(name);
  }
  // Starts this test program as a lock holder and returns what it reported.
  std::string StartHolder(ChildProcess& child) {
    const std::string report = files_.file("report-" + std::to_string(++holders_));
    setenv(kReportVariable, report.c_str(), 1);
    child = ChildProcess({std::filesystem::read_symlink("/proc/self/exe").string()});
    unsetenv(kReportVariable);
    for (auto start = Clock::now(); MsSince(start) < 10000; usleep(5000)) {
      if (std::filesystem::exists(report)) return testsupport::ReadFileText(report);
    }
    return "no report";
  }

  TempDir runtime_;
  TempDir files_;
  std::optional<std::string> saved_runtime_;
  int holders_ = 0;
};

TEST_F(SingleInstanceTest, RuntimeFolderIsPrivateAndUnsafeFoldersAreRefused) {
  const std::string dir = instance::RuntimeDir();
  EXPECT_EQ(dir, runtime_.file("sonderlane"));
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(dir.c_str(), 0777);
  EXPECT_EQ(instance::RuntimeDir(), "") << "a folder others can write to";
  std::filesystem::remove(dir);
  std::filesystem::create_directory(runtime_.file("elsewhere"));
  std::filesystem::create_directory_symlink(runtime_.file("elsewhere"), dir);
  EXPECT_EQ(instance::RuntimeDir(), "") << "a symbolic link";
  instance::InstanceLock lock;
  EXPECT_TRUE(lock.Acquire()) << "without a runtime folder the process runs as a full instance";
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(instance::HandOverPaths({File("a.wav")}));

  // Without an absolute XDG_RUNTIME_DIR the folder lies in /tmp, named by the user id.
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(instance::RuntimeDir(), "/tmp/sonderlane-" + std::to_string(geteuid()));
}

TEST_F(SingleInstanceTest, LockIsExclusiveAcrossProcessesAndDiesWithItsHolder) {
  {
    // A second open of the lock file in this process is refused; closing the first frees it.
    auto first = std::make_unique<instance::InstanceLock>();
    instance::InstanceLock second;
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.held());
    first.reset();
    EXPECT_TRUE(second.Acquire());
  }
  {
    // While this process holds the lock a child is refused. The child did not inherit the lock:
    // once this process lets go, the lock is free although the child still runs.
    auto mine = std::make_unique<instance::InstanceLock>();
    ASSERT_TRUE(mine->Acquire());
    ChildProcess child;
    EXPECT_EQ(StartHolder(child), "0");
    mine.reset();
    instance::InstanceLock again;
    EXPECT_TRUE(again.Acquire());
  }
  // A child holds the lock; killing it frees the lock at once.
  ChildProcess child;
  ASSERT_EQ(StartHolder(child), "1");
  instance::InstanceLock lock;
  EXPECT_FALSE(lock.Acquire());
  child.Kill();
  EXPECT_TRUE(lock.Acquire());
}

TEST_F(SingleInstanceTest, ArgumentsNameExistingObjectsMadeAbsolute) {
  const std::string song = File("song.wav");
  const std::string other = File("other.mp3");
  const std::string list = File("list.m3u", "#EXTM3U\nother.mp3\nhttp://127.0.0.1:9/live\n");
  const std::vector<std::string> args = {song, "http://127.0.0.1:9/stream.mp3", list,
                                         files_.file("missing.ogg")};
  EXPECT_EQ(instance::ExistingPathArguments(args), (std::vector<std::string>{song, list}));
  EXPECT_TRUE(instance::HasFileArguments(args));
  EXPECT_FALSE(instance::HasFileArguments({"http://127.0.0.1:9/a.mp3", files_.file("gone.wav")}));
  EXPECT_FALSE(instance::HasFileArguments({}));
  EXPECT_EQ(instance::CollectCommandLineFiles(args),
            (std::vector<std::string>{song, other, "http://127.0.0.1:9/live"}));

  // Relative arguments name the same object from any folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directory(files_.file("sub"));
  std::filesystem::current_path(files_.file("sub"));
  const std::vector<std::string> relative =
      instance::ExistingPathArguments({"../song.wav", "./../other.mp3", "."});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(relative, (std::vector<std::string>{song, other, files_.file("sub") + "/"}));
}

TEST_F(SingleInstanceTest, MustHandOverUnlessMultipleInstancesAreAllowedWithoutFiles) {
  EXPECT_TRUE(instance::MustHandOver(false, false));
  EXPECT_TRUE(instance::MustHandOver(false, true));
  EXPECT_TRUE(instance::MustHandOver(true, true));
  EXPECT_FALSE(instance::MustHandOver(true, false));
}

TEST_F(SingleInstanceTest, EdgeCaseArgumentsArriveAsTwoRecordsInOrder) {
  Inbox inbox;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start(inbox.Sink()));
  const std::string song = File("song.wav");
  const std::string list = File("list.m3u", "#EXTM3U\nsong.wav\n");
  const std::vector<std::string> args = {song, "https://127.0.0.1:9/stream", list,
                                         files_.file("missing.ogg")};
  EXPECT_TRUE(instance::HandOverPaths(instance::ExistingPathArguments(args)));
  using Records = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(inbox.WaitFor(2), (Records{{1, song}, {2, list}}));
  // A start without files that finds the instance only checks that it listens.
  EXPECT_TRUE(instance::HandOverPaths({}));
  // Paths a record cannot carry are skipped and not counted.
  const std::string unicode = File("Café ünïcode ♫.flac");
  EXPECT_TRUE(instance::HandOverPaths({std::string("a\0b", 3), std::string(40000, 'x'), unicode}));
  EXPECT_EQ(inbox.WaitFor(3), (Records{{1, song}, {2, list}, {1, unicode}}));
}

TEST_F(SingleInstanceTest, TenParallelSendersAreAllServed) {
  Inbox inbox;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start(inbox.Sink()));
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back(File("track" + std::to_string(i) + ".mp3"));
  bool answered[10] = {};
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int i = 0; i < 10; ++i) {
    senders.emplace_back([&, i] { answered[i] = instance::HandOverPaths({paths[i]}); });
  }
  for (std::thread& t : senders) t.join();
  const double ms = MsSince(start);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(answered[i]) << i;
  std::set<std::string> arrived;
  for (const auto& [dw_data, path] : inbox.WaitFor(10)) {
    EXPECT_EQ(dw_data, 1);
    arrived.insert(path);
  }
  EXPECT_EQ(arrived, std::set<std::string>(paths.begin(), paths.end()));
  EXPECT_LT(ms, 1000.0);
  std::printf("[ measured ] ten parallel hand-overs answered in %.1f ms\n", ms);
}

TEST_F(SingleInstanceTest, WithoutALiveServerTheSenderStartsNormallyAtOnce) {
  const std::string song = File("song.wav");
  EXPECT_FALSE(instance::HandOverPaths({song})) << "no socket file";

  // A socket file left by an instance that died: nobody listens on it.
  const std::string path = instance::RuntimeDir() + "/" + instance::kSocketFileName;
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  const auto start = Clock::now();
  EXPECT_FALSE(instance::HandOverPaths({song}));
  const double ms = MsSince(start);
  EXPECT_LT(ms, 100.0);
  std::printf("[ measured ] hand-over to a stale socket file gave up in %.2f ms\n", ms);

  // The next lock holder removes the stale file and serves; a second server is refused and
  // leaves the live one's file alone; stopping removes the file.
  Inbox inbox;
  instance::HandOverServer server, intruder;
  ASSERT_TRUE(server.Start(inbox.Sink()));
  EXPECT_FALSE(intruder.Start(inbox.Sink()));
  intruder.Stop();
  EXPECT_TRUE(instance::HandOverPaths({song}));
  EXPECT_EQ(inbox.WaitFor(1).size(), 1u);
  server.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(instance::HandOverPaths({song}));
}

TEST_F(SingleInstanceTest, ASenderWaitsForAHolderThatIsStartingOrEnding) {
  // The holder takes the lock a moment before it listens, and stops listening a moment before
  // it lets go of the lock: a sender in between neither gives up nor runs beside it.
  const std::string song = File("song.wav");
  constexpr int kLateMs = 200;
  {
    ChildProcess holder;
    ASSERT_EQ(StartHolder(holder), "1");
    Inbox inbox;
    instance::HandOverServer server;
    std::thread late([&] {
      usleep(kLateMs * 1000);
      server.Start(inbox.Sink());
    });
    instance::InstanceLock lock;
    const auto start = Clock::now();
    EXPECT_EQ(instance::HandOverOrTakeLock(lock, {song}), instance::HandOver::kDone);
    const double ms = MsSince(start);
    late.join();
    EXPECT_GE(ms, kLateMs - 10);
    EXPECT_EQ(inbox.WaitFor(1), (std::vector<std::pair<int, std::string>>{{1, song}}));
    EXPECT_FALSE(lock.held());
    std::printf("[ measured ] handed over to a server that listened %d ms late after %.0f ms\n",
                kLateMs, ms);
  }
  {
    ChildProcess holder;
    ASSERT_EQ(StartHolder(holder), "1");
    std::thread ending([&] {
      usleep(kLateMs * 1000);
      holder.Kill();
    });
    instance::InstanceLock lock;
    EXPECT_EQ(instance::HandOverOrTakeLock(lock, {song}), instance::HandOver::kLockTaken);
    ending.join();
    EXPECT_TRUE(lock.held()) << "the sender is the first instance now";
  }
  // A holder that never listens is given up after the wait.
  ChildProcess holder;
  ASSERT_EQ(StartHolder(holder), "1");
  instance::InstanceLock lock;
  const auto start = Clock::now();
  EXPECT_EQ(instance::HandOverOrTakeLock(lock, {song}, 300), instance::HandOver::kNoReceiver);
  EXPECT_GE(MsSince(start), 290.0);
  EXPECT_FALSE(lock.held());
}

TEST_F(SingleInstanceTest, RecordsReadyTogetherAreDeliveredInTheOrderTheirSendersConnected) {
  // The first record holds the server's thread until four more senders have connected and sent,
  // so that their records are all waiting when it goes on.
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  std::vector<std::string> delivered;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start([&](int, std::string path) {
    std::unique_lock lock(mutex);
    delivered.push_back(path);
    if (delivered.size() == 1) cv.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
  }));
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(File("song" + std::to_string(i) + ".wav"));
  std::thread first([&] { instance::HandOverPaths({paths[0]}); });
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!delivered.empty()) break;
    }
    usleep(2000);
  }
  std::vector<int> fds;
  for (int i = 1; i < 5; ++i) {
    fds.push_back(RawConnect());
    ASSERT_GE(fds.back(), 0);
    const std::string r = Record(1, paths[i], static_cast<uint32_t>(paths[i].size()));
    ASSERT_EQ(send(fds.back(), r.data(), r.size(), MSG_NOSIGNAL), static_cast<ssize_t>(r.size()));
  }
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  cv.notify_all();
  first.join();
  for (int fd : fds) {
    EXPECT_EQ(AwaitClose(fd, 3000), 1) << "answered";
    close(fd);
  }
  server.Stop();
  EXPECT_EQ(delivered, paths);
}

TEST_F(SingleInstanceTest, RecordsKeptBeforeTheWindowComeFirstAndInOrder) {
  instance::HandOverInbox inbox;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start([&](int dw_data, std::string path) { inbox.Put(dw_data, std::move(path)); }));
  const std::string a = File("a.wav"), b = File("b.wav"), c = File("c.wav");
  ASSERT_TRUE(instance::HandOverPaths({a, b}));
  Inbox later;
  const std::vector<instance::HandOverRecord> kept = inbox.Attach(later.Sink());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::make_pair(kept[0].dw_data, kept[0].path), std::make_pair(1, a));
  EXPECT_EQ(std::make_pair(kept[1].dw_data, kept[1].path), std::make_pair(2, b));
  ASSERT_TRUE(instance::HandOverPaths({c}));
  EXPECT_EQ(later.WaitFor(1), (std::vector<std::pair<int, std::string>>{{1, c}}));
  // Detached (the window is gone): records are kept again, not sent to the old consumer.
  inbox.Detach();
  ASSERT_TRUE(instance::HandOverPaths({a}));
  server.Stop();
  EXPECT_EQ(later.WaitFor(2, 100).size(), 1u);
  EXPECT_EQ(inbox.Attach(nullptr).size(), 1u);
}

TEST(HandOverInbox, AnAttachDuringAStreamOfRecordsLosesDoublesOrReordersNone) {
  constexpr int kRecords = 20000;
  for (int round = 0; round < 5; ++round) {
    instance::HandOverInbox inbox;
    std::vector<int> seen;  // kept ones first, then the consumer's
    std::thread server([&] {
      for (int i = 0; i < kRecords; ++i) inbox.Put(1, std::to_string(i));
    });
    usleep(static_cast<useconds_t>(200 * round));
    std::vector<int> consumed;
    for (const instance::HandOverRecord& r :
         inbox.Attach([&](int, std::string path) { consumed.push_back(std::stoi(path)); })) {
      seen.push_back(std::stoi(r.path));
    }
    server.join();
    inbox.Detach();
    seen.insert(seen.end(), consumed.begin(), consumed.end());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kRecords)) << "round " << round;
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[i], i) << "round " << round;
  }
}

TEST_F(SingleInstanceTest, GarbageAndStalledClientsDoNotHoldUpOthers) {
  Inbox inbox;
  constexpr int kIdleMs = 300;
  instance::HandOverServer server(kIdleMs);
  ASSERT_TRUE(server.Start(inbox.Sink()));
  const std::string song = File("song.wav");

  struct Bad {
    const char* what;
    std::string bytes;
  };
  const Bad garbage[] = {
      {"not the protocol", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"length past the cap", Record(1, "abc", 1000000)},
      {"empty path", Record(1, "", 0)},
      {"NUL inside the path", Record(1, std::string("/tmp\0x", 6), 6)},
  };
  std::vector<int> stalled;
  stalled.push_back(RawConnect());  // says nothing
  stalled.push_back(RawConnect());  // stops inside a header
  stalled.push_back(RawConnect());  // stops inside a path
  send(stalled[1], "SLH1\1\0", 6, MSG_NOSIGNAL);
  const std::string part = Record(1, "/tmp", 400);
  send(stalled[2], part.data(), part.size(), MSG_NOSIGNAL);
  for (int fd : stalled) ASSERT_GE(fd, 0);
  const auto stalled_since = Clock::now();

  for (const Bad& bad : garbage) {
    SCOPED_TRACE(bad.what);
    int fd = RawConnect();
    ASSERT_GE(fd, 0);
    send(fd, bad.bytes.data(), bad.bytes.size(), MSG_NOSIGNAL);
    EXPECT_EQ(AwaitClose(fd, 1000), 0) << "closed without an answer";
    close(fd);
  }

  const auto start = Clock::now();
  EXPECT_TRUE(instance::HandOverPaths({song}));
  const double served_ms = MsSince(start);
  EXPECT_LT(served_ms, 100.0);
  EXPECT_EQ(inbox.WaitFor(1), (std::vector<std::pair<int, std::string>>{{1, song}}));

  // The stalled clients lose their connections after the idle time-out.
  for (int fd : stalled) {
    EXPECT_EQ(AwaitClose(fd, 3000), 0);
    close(fd);
  }
  const double dropped_ms = MsSince(stalled_since);
  EXPECT_GE(dropped_ms, kIdleMs - 10);
  EXPECT_LT(dropped_ms, kIdleMs + 500);
  std::printf(
      "[ measured ] sender served in %.2f ms beside 3 stalled and 4 garbage clients; "
      "stalled ones dropped after %.0f ms (idle time-out %d ms)\n",
      served_ms, dropped_ms, kIdleMs);
}

TEST_F(SingleInstanceTest, AHungReceiverDoesNotHoldTheSender) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start([&](int, std::string) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  }));
  const auto start = Clock::now();
  EXPECT_FALSE(instance::HandOverPaths({File("song.wav")}, 300)) << "no answer to the first record";
  const double ms = MsSince(start);
  EXPECT_GE(ms, 290.0);
  EXPECT_LT(ms, 1000.0);
  std::printf("[ measured ] sender gave up on a hung receiver after %.0f ms (time-out 300 ms)\n",
              ms);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
}

TEST_F(SingleInstanceTest, AnotherUsersConnectionIsDroppedUnread) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Inbox inbox;
  instance::HandOverServer server;
  ASSERT_TRUE(server.Start(inbox.Sink()));
  // Open the way for the other user so that only the server's own check stands in it.
  const std::string dir = instance::RuntimeDir();
  const std::string socket_path = dir + "/" + instance::kSocketFileName;
  chmod(runtime_.path().c_str(), 0755);
  chmod(dir.c_str(), 0755);
  chmod(socket_path.c_str(), 0666);
  const std::string song = File("song.wav");
  const std::string framed = Record(1, song, static_cast<uint32_t>(song.size()));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);

  // The child does only system calls: 0 = closed unanswered, 1 = answered, 2 = no connection.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    const int closed = AwaitClose(fd, 2000);
    _exit(closed == 0 ? 0 : closed == 1 ? 1 : 4);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(inbox.WaitFor(1, 200).empty());
  // The owner is still served.
  EXPECT_TRUE(instance::HandOverPaths({song}));
  EXPECT_EQ(inbox.WaitFor(1).size(), 1u);
}

}  // namespace

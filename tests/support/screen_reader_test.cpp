// The screen-reader bridge: the choice of adapter and its replacement (on a table of scripted
// adapters), the process search, and the Orca D-Bus adapter against a stand-in of Orca's remote
// controller on a private session bus, with the Speech Dispatcher stand-in behind it.
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "child_process.h"
#include "fake_speechd.h"
#include "log_capture.h"
#include "media.h"
#include "screen_reader.h"

namespace {

using testsupport::ChildProcess;
using testsupport::FakeSpeechd;
using testsupport::TempDir;

// ---- The choice of adapter, on scripted adapters ----

struct ScriptedReader {
  bool running = true;    // what detect answers
  bool accepts = true;    // what say and stop answer
  int detects = 0, unloads = 0;
  std::vector<std::string> said;  // "text" or "!text" when interrupting
  int stops = 0;
  std::string failure;  // what its failure text says
};

ScreenReaderEngine Scripted(const std::string& name, std::shared_ptr<ScriptedReader> r) {
  ScreenReaderEngine e;
  e.name = name;
  e.detect = [r] { ++r->detects; return r->running; };
  e.say = [r](const std::string& text, bool interrupt) {
    if (r->accepts) r->said.push_back((interrupt ? "!" : "") + text);
    return r->accepts;
  };
  e.stop = [r] { ++r->stops; return r->accepts; };
  e.unload = [r] { ++r->unloads; };
  e.failure = [r] { return r->failure; };
  return e;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& r : readers_) r = std::make_shared<ScriptedReader>();
    screen_reader_testing::SetEngines({Scripted("A", readers_[0]), Scripted("B", readers_[1]),
                                       Scripted("C", readers_[2])});
    screen_reader_testing::SetClock([this] { return now_; });
    screen_reader_testing::Reset();
    for (auto& r : readers_) r->unloads = 0;
  }
  void TearDown() override {
    screen_reader_testing::SetClock(nullptr);
    screen_reader_testing::SetEngines({});
  }
  ScriptedReader& A() { return *readers_[0]; }
  ScriptedReader& B() { return *readers_[1]; }
  ScriptedReader& C() { return *readers_[2]; }

  std::shared_ptr<ScriptedReader> readers_[3];
  int64_t now_ = 1000;
};

TEST_F(BridgeTest, TheFirstRunningRowIsChosenAndNoLaterRowIsAsked) {
  A().running = false;
  EXPECT_EQ(DetectScreenReader(), 1);
  EXPECT_EQ(C().detects, 0);
  EXPECT_TRUE(ScreenReaderSay("hello", true));
  EXPECT_EQ(CurrentScreenReader(), 1);
  EXPECT_EQ(B().said, std::vector<std::string>{"!hello"});
  EXPECT_EQ(ScreenReaderName(1), "B");
  EXPECT_EQ(ScreenReaderName(3), "");
}

TEST_F(BridgeTest, ARunningReaderThatRefusesATextKeepsItsPlace) {
  A().accepts = false;
  EXPECT_TRUE(ScreenReaderSay("refused", false)) << "the call counts as done; the text is lost";
  EXPECT_EQ(CurrentScreenReader(), 0);
  EXPECT_EQ(A().unloads, 0);
  EXPECT_TRUE(B().said.empty());
}

TEST_F(BridgeTest, AReaderThatStopsRunningIsReplacedWithinTheSameCall) {
  EXPECT_TRUE(ScreenReaderSay("one", false));
  A().running = false;
  A().accepts = false;
  EXPECT_TRUE(ScreenReaderSay("two", false));
  EXPECT_EQ(A().unloads, 1);
  EXPECT_EQ(CurrentScreenReader(), 1);
  EXPECT_EQ(B().said, std::vector<std::string>{"two"});

  // Stop goes through the same loop.
  B().running = false;
  B().accepts = false;
  EXPECT_TRUE(ScreenReaderStop());
  EXPECT_EQ(CurrentScreenReader(), 2);
  EXPECT_EQ(C().stops, 1);
}

TEST_F(BridgeTest, WithNoReaderRunningTheCallFailsQuietly) {
  for (auto& r : readers_) r->running = false;
  EXPECT_FALSE(ScreenReaderSay("nobody", true));
  EXPECT_FALSE(ScreenReaderStop());
  EXPECT_EQ(CurrentScreenReader(), -1);
  for (auto& r : readers_) EXPECT_TRUE(r->said.empty());
}

TEST_F(BridgeTest, AReaderThatKeepsFailingCannotLoopForever) {
  // Detect answers yes to the detection and no to the check after the failed say, every time.
  auto flapping = std::make_shared<int>(0);
  ScreenReaderEngine e;
  e.name = "flapping";
  e.detect = [flapping] { return (*flapping)++ % 2 == 0; };
  e.say = [](const std::string&, bool) { return false; };
  screen_reader_testing::SetEngines({e});
  EXPECT_FALSE(ScreenReaderSay("never", false));
  EXPECT_LE(*flapping, 4);
}

TEST_F(BridgeTest, RedetectionStartsTenSecondsAfterTheLastOne) {
  // The re-detection time starts at 0; each row is (clock, detections expected so far).
  struct Step {
    int64_t now;
    int detects;
  } steps[] = {{1000, 1}, {9999, 1}, {10000, 1}, {10001, 2}, {19999, 2}, {20000, 2}, {20001, 3}};
  for (const Step& s : steps) {
    now_ = s.now;
    EXPECT_TRUE(ScreenReaderSay("tick", false));
    EXPECT_EQ(A().detects, s.detects) << "at " << s.now << " ms";
  }
}

// The log gets a line per change of what speaks, with each row's reason when none does; many
// texts, and the re-detection every 10 s, add nothing while it stays the same.
TEST_F(BridgeTest, TheLogTellsEachChangeOfWhatSpeaksOnce) {
  testsupport::LogCapture log;
  for (auto& r : readers_) {
    r->running = false;
    r->accepts = false;
  }
  A().failure = "org.gnome.Orca.Service is not on the session bus";
  C().failure = "nothing listens on /run/speech: Connection refused";
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(ScreenReaderSay("lost", false));
  B().running = B().accepts = true;
  for (int i = 0; i < 5; ++i) {
    now_ += 4000;
    EXPECT_TRUE(ScreenReaderSay("heard", false));
  }
  B().running = B().accepts = false;
  B().failure = "SPEAK was refused: the connection broke";
  EXPECT_FALSE(ScreenReaderSay("lost again", false));
  EXPECT_FALSE(ScreenReaderStop());

  const std::vector<std::string> speech = {
      "[SPEECH] No screen reader answers, nothing is spoken: 0 (A): org.gnome.Orca.Service is "
      "not on the session bus; 1 (B): not running; 2 (C): nothing listens on /run/speech: "
      "Connection refused",
      "[SPEECH] Speaking through adapter 1 (B)",
      "[SPEECH] No screen reader answers, nothing is spoken: 0 (A): org.gnome.Orca.Service is "
      "not on the session bus; 1 (B): SPEAK was refused: the connection broke; 2 (C): nothing "
      "listens on /run/speech: Connection refused",
  };
  std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), speech) << log.All();
}

// ---- Process search ----

// A process name of this test process's own: test runs side by side on the machine (other
// checkouts' too) never see each other's stand-ins. Short enough for a process name (15 bytes).
std::string Unique(const char* base) { return base + std::to_string(getpid()); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ProcessSearch, FindsAProcessByExecutablePathFirstArgumentOrName) {
  TempDir dir;
  const std::string reader_name = Unique("SlFake"), script_name = Unique("slscr");
  // Under another name, sleep's executable path stays /usr/bin/sleep: found by its argv[0].
  std::filesystem::create_symlink("/bin/sleep", dir.file(reader_name));
  ChildProcess reader({dir.file(reader_name), "30"});
  // A script is run by its interpreter: only its process name carries the script's name.
  testsupport::WriteFileBytes(dir.file(script_name), "#!/bin/sh\nsleep 30\n");
  chmod(dir.file(script_name).c_str(), 0755);
  ChildProcess script({dir.file(script_name)});
  ASSERT_GT(reader.pid(), 0);
  ASSERT_GT(script.pid(), 0);
  const std::string reader_lower = Lower(reader_name);

  char path[PATH_MAX];
  EXPECT_EQ(getProcessHandle(reader_lower.c_str(), path, sizeof path), reader.pid());
  char real[PATH_MAX];
  ASSERT_NE(realpath("/bin/sleep", real), nullptr);
  EXPECT_STREQ(path, real) << "the executable's path is written";
  EXPECT_TRUE(FindProcess(reader_name.c_str(), nullptr, 0)) << "compared without regard to case";

  // A buffer too small gets a cut-off path with its terminating zero.
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(getProcessHandle(reader_lower.c_str(), small, sizeof small), reader.pid());
  EXPECT_EQ(std::string(small), std::string(real).substr(0, 4));

  EXPECT_EQ(getProcessHandle(script_name.c_str(), nullptr, 0), script.pid());
  // Our own executable, by a part of its path.
  EXPECT_TRUE(FindProcess("screen_reader_test", nullptr, 0));

  reader.Kill();
  script.Kill();
  EXPECT_FALSE(FindProcess(reader_lower.c_str(), nullptr, 0));
  EXPECT_FALSE(FindProcess(script_name.c_str(), nullptr, 0));
  EXPECT_EQ(getProcessHandle("", nullptr, 0), 0);
  EXPECT_EQ(getProcessHandle(nullptr, nullptr, 0), 0);
}

TEST(ProcessSearch, AnEndedProcessNotYetReapedIsNotRunning) {
  const std::string name = Unique("slzomb");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prctl(PR_SET_NAME, name.c_str());
    _exit(0);
  }
  // Wait for the end without reaping, so the child stays a zombie with its name.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(FindProcess(name.c_str(), nullptr, 0));
  waitpid(child, nullptr, 0);
}

// ---- A screen reader of this user's own session ----

// Sets (or, for null, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A screen reader's stand-in: `sleep 30` under a name of this test process's own (argv[0] and
// process name), not "orca", which the Orca tests look for. Started with this process's
// environment but for the display variables given (null: unset).
std::string ReaderName() { return Unique("slsr"); }

ChildProcess ReaderWith(const TempDir& dir, const char* display, const char* wayland = nullptr) {
  const std::string reader = dir.file(ReaderName());
  if (!std::filesystem::exists(reader)) std::filesystem::create_symlink("/bin/sleep", reader);
  ScopedEnv x11("DISPLAY", display);
  ScopedEnv way("WAYLAND_DISPLAY", wayland);
  ChildProcess child({reader, "30"});
  // posix_spawn returns once the kernel has swapped in the new program, a moment before the
  // new environment and arguments are readable under /proc: wait for them, as a reader that
  // has been running for a while would show them.
  const std::string proc = "/proc/" + std::to_string(child.pid());
  for (int i = 0; i < 1000; ++i) {
    std::ifstream environ(proc + "/environ"), cmdline(proc + "/cmdline");
    if (environ.peek() != EOF && cmdline.peek() != EOF) break;
    usleep(2000);
  }
  return child;
}

class OwnSessionTest : public ::testing::Test {
 protected:
  const std::string name_ = ReaderName();
  TempDir dir_;
  // This process's session: X display 42, no Wayland.
  ScopedEnv display_{"DISPLAY", ":42"};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", "/run/user/test"};
};

TEST_F(OwnSessionTest, OnlyAReaderOnThisDisplayCounts) {
  // What the other reader has in its environment, and whether it reads this player.
  struct Case {
    const char* display;
    const char* wayland;
    bool ours;
  } cases[] = {
      {":42", nullptr, true},
      {":42.0", nullptr, true},  // the screen number names no other display
      {"unix:42", nullptr, true},
      {":43", nullptr, false},  // another graphical session of this user
      {"otherhost:42", nullptr, false},
      {nullptr, nullptr, false},  // started outside any desktop
      {nullptr, "wayland-0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                 " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
    ChildProcess reader = ReaderWith(dir_, c.display, c.wayland);
    ASSERT_GT(reader.pid(), 0);
    // Found by the plain search either way: it is a running reader of this user.
    ASSERT_EQ(getProcessHandle(name_.c_str(), nullptr, 0), reader.pid());
    EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), c.ours ? reader.pid() : 0);
  }
}

TEST_F(OwnSessionTest, UnderWaylandEitherDisplayVariableTellsTheSession) {
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
  // Relative Wayland names lie in the runtime folder, which is the same for both processes here.
  ChildProcess same = ReaderWith(dir_, nullptr, "/run/user/test/wayland-1");
  EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), same.pid());
  same.Kill();
  ChildProcess xwayland = ReaderWith(dir_, ":42", "wayland-2");
  EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), xwayland.pid()) << "the same X display";
  xwayland.Kill();
  ChildProcess other = ReaderWith(dir_, ":7", "wayland-2");
  EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), 0);
}

TEST_F(OwnSessionTest, WithoutADisplayTheUserAloneDecides) {
  ChildProcess reader = ReaderWith(dir_, ":43");
  ScopedEnv no_display("DISPLAY", nullptr);
  EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), reader.pid());
}

TEST_F(OwnSessionTest, AnotherUsersReaderDoesNotCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  // Same display, another user: the search runs as root here and can read its environment, so
  // only the user id keeps it out.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {const_cast<char*>(name_.c_str()), const_cast<char*>("30"), nullptr};
    char* envp[] = {const_cast<char*>("DISPLAY=:42"), nullptr};
    if (setgid(65534) == 0 && setuid(65534) == 0) execve("/bin/sleep", argv, envp);
    _exit(127);
  }
  for (int i = 0; i < 500 && getProcessHandle(name_.c_str(), nullptr, 0) != child; ++i) usleep(2000);
  EXPECT_EQ(getProcessHandle(name_.c_str(), nullptr, 0), child);
  EXPECT_EQ(FindProcessInOwnSession(name_.c_str()), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// ---- Orca's remote controller on a private session bus ----

// A dbus-daemon of our own; the process's session bus points at it while the object lives.
class PrivateBus {
 public:
  explicit PrivateBus(const TempDir& dir) : socket_(dir.file("bus")) {
    daemon_ = ChildProcess({"/usr/bin/dbus-daemon", "--session", "--nofork",
                            "--address=unix:path=" + socket_});
    for (int i = 0; i < 250 && !std::filesystem::exists(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_).c_str(), 1);
  }
  bool ready() const { return daemon_.pid() > 0 && std::filesystem::exists(socket_); }

 private:
  std::string socket_;
  ChildProcess daemon_;
};

// Orca's service as far as the adapter uses it: PresentMessage and the speech module's
// ExecuteCommand. Calls are recorded as "present <text>" and "command <name>".
class FakeOrcaService {
 public:
  FakeOrcaService() {
    bus_ = sdbus::createSessionBusConnection("org.gnome.Orca.Service");
    service_ = sdbus::createObject(*bus_, "/org/gnome/Orca/Service");
    service_->registerMethod("PresentMessage")
        .onInterface("org.gnome.Orca.Service")
        .implementedAs([this](const std::string& text) { return Record("present " + text); });
    service_->finishRegistration();
    speech_ = sdbus::createObject(*bus_, "/org/gnome/Orca/Service/SpeechManager");
    speech_->registerMethod("ExecuteCommand")
        .onInterface("org.gnome.Orca.Module")
        .implementedAs([this](const std::string& command, bool) {
          return Record("command " + command);
        });
    speech_->finishRegistration();
    bus_->enterEventLoopAsync();
  }
  ~FakeOrcaService() { Quit(); }
  // Orca quits: its name leaves the bus.
  void Quit() {
    if (!bus_) return;
    bus_->leaveEventLoop();
    speech_.reset();
    service_.reset();
    bus_.reset();
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  bool Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return true;
  }
  std::unique_ptr<sdbus::IConnection> bus_;
  std::unique_ptr<sdbus::IObject> service_, speech_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class OrcaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProcess("orca", nullptr, 0)) GTEST_SKIP() << "an Orca process runs on this machine";
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus_.ready());
    setenv("SPEECHD_ADDRESS", speechd_.Address().c_str(), 1);
    screen_reader_testing::SetSpeechdAutospawn(false);
    screen_reader_testing::SetEngines({});
    screen_reader_testing::Reset();
  }
  void TearDown() override { screen_reader_testing::Reset(); }

  TempDir dir_;
  PrivateBus bus_{dir_};
  FakeSpeechd speechd_{dir_.file("speechd.sock")};
};

TEST_F(OrcaServiceTest, OrcaSpeaksThroughItsServiceAndSpeechDispatcherTakesOverWhenItQuits) {
  EXPECT_EQ(DetectScreenReader(), -1) << "a bus without Orca's service";

  FakeOrcaService orca;
  ASSERT_TRUE(speechd_.Start());
  EXPECT_EQ(DetectScreenReader(), 0);
  EXPECT_TRUE(ScreenReaderSay("Playing", true));
  EXPECT_TRUE(ScreenReaderStop());
  EXPECT_EQ(orca.Calls(),
            (std::vector<std::string>{"command InterruptSpeech", "present Playing",
                                      "command InterruptSpeech"}));
  EXPECT_TRUE(speechd_.Events().empty());

  // Orca quits: the next call finds its service gone and Speech Dispatcher speaks instead.
  orca.Quit();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ScreenReaderSay("Stopped", false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Row 2, Speech Dispatcher (or row 1 should a process named orca have started meanwhile:
  // it speaks through Speech Dispatcher as well).
  EXPECT_GE(CurrentScreenReader(), 1);
  std::vector<FakeSpeechd::Event> events = speechd_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "SPEAK");
  EXPECT_EQ(events.back().text, "Stopped");
}

}  // namespace

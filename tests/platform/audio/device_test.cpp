// The output device on this machine's sound system: nothing the sound system says reaches the
// terminal; why a device did not open goes to the library's log instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "audio.h"
#include "media.h"

using namespace audio;

namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void Collect(const char* line, void*) {
  std::lock_guard lock(g_log_mutex);
  g_log.push_back(line);
}

// Sends this process's stderr to a file while it lives.
class CaptureStderr {
 public:
  explicit CaptureStderr(const std::string& path) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~CaptureStderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// ALSA, as SDL finds it on a machine without a sound card (this one), would print eight lines
// of configuration errors when the default device is opened. Opening devices prints nothing;
// a device that does not open says why in the log. With a card, the default device opens and
// the terminal stays as quiet.
TEST(DeviceTest, TheSoundSystemSaysNothingOnTheTerminal) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);  // before SDL starts in this process
  SetLogProc(Collect, nullptr);
  testsupport::TempDir dir;
  const std::string err = dir.file("stderr.txt");
  bool started;
  DeviceInfo first;
  bool listed;
  {
    CaptureStderr capture(err);
    listed = GetDeviceInfo(1, &first);
    started = Init(-1, 44100, 0);
    if (started) Free();
    if (listed && Init(1, 44100, 0)) Free();
  }
  SetLogProc(nullptr, nullptr);
  std::lock_guard lock(g_log_mutex);
  for (const std::string& line : g_log) std::printf("[ log      ] %s\n", line.c_str());
  if (listed && first.driver != "alsa") GTEST_SKIP() << "SDL runs on " << first.driver;
  if (!g_log.empty() && g_log[0].find("did not start") != std::string::npos) {
    GTEST_SKIP() << "no ALSA on this machine";
  }
  EXPECT_EQ(testsupport::ReadFileText(err), "");
  if (!started) {
    ASSERT_FALSE(g_log.empty());
    EXPECT_NE(g_log.back().find("did not open"), std::string::npos) << g_log.back();
    EXPECT_NE(g_log.back().find("ALSA"), std::string::npos) << g_log.back();
  }
}

}  // namespace

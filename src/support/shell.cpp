// The link from logic to the main window.
#include "shell.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "tr.h"

namespace shell {

namespace {

// Guards the pointer while a post is in progress: a window being destroyed clears it and waits.
std::recursive_mutex g_mutex;  // recursive: a test window posts back on the calling thread
MainWindow* g_main = nullptr;  // guarded by g_mutex

// The one-shot timers: one thread posts each task when it falls due.
class Timers {
 public:
  ~Timers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Add(std::chrono::steady_clock::time_point due, UiTask task) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    due_.emplace(due, std::move(task));
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      UiTask task = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      PostTask(std::move(task));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, UiTask> due_;  // guarded by mutex_
  bool stop_ = false;                                                  // guarded by mutex_
  std::thread thread_;
};

Timers& TheTimers() {
  static Timers timers;
  return timers;
}

}  // namespace

void PostTaskAfter(std::chrono::milliseconds delay, UiTask task) {
  TheTimers().Add(std::chrono::steady_clock::now() + delay, std::move(task));
}

void SetMainWindow(MainWindow* window) {
  std::lock_guard lock(g_mutex);
  g_main = window;
}

MainWindow* Main() {
  std::lock_guard lock(g_mutex);
  return g_main;
}

void ShowMessage(const std::string& text, Icon icon) {
  if (MainWindow* w = Main()) w->ShowMessage(text, Tr("Sonderlane"), icon);
}

bool PostCommand(int id, long lparam) {
  std::lock_guard lock(g_mutex);
  if (!g_main) return false;
  g_main->PostCommand(id, lparam);
  return true;
}

bool PostMessage(Message message, long wparam) {
  std::lock_guard lock(g_mutex);
  if (!g_main) return false;
  g_main->PostMessage(message, wparam, 0);
  return true;
}

bool PostTask(UiTask task) {
  std::lock_guard lock(g_mutex);
  if (!g_main) return false;
  g_main->PostTask(std::move(task));
  return true;
}

void RefreshStatus() {
  if (MainWindow* w = Main()) w->UpdateStatusBar();
}

void RefreshTitleAndStatus() {
  if (MainWindow* w = Main()) {
    w->UpdateWindowTitle();
    w->UpdateStatusBar();
  }
}

}  // namespace shell

// The link from logic to the main window.
#include "shell.h"

#include <mutex>

#include "tr.h"

namespace shell {

namespace {

// Guards the pointer while a post is in progress: a window being destroyed clears it and waits.
std::recursive_mutex g_mutex;  // recursive: a test window posts back on the calling thread
MainWindow* g_main = nullptr;  // guarded by g_mutex

}  // namespace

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

bool PostMessage(Message message) {
  std::lock_guard lock(g_mutex);
  if (!g_main) return false;
  g_main->PostMessage(message, 0, 0);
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

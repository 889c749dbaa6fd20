// What the program's logic needs from the main window, as a small interface: message boxes,
// posting to the UI thread from any thread, and the title and status refresh. The wx main window
// implements it; tests and the command-line player implement it too, so logic runs without a
// display.
//
// Threads: the UI thread owns all state. Other threads never touch it: they post. A message
// carries nothing; a task carries what a worker produced (a result record it owns, moved in), and
// the UI thread runs it and so owns the record from then on. One posting function per kind of
// result, next to the code that produces it (e.g. playback's end of output).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace shell {

enum class Icon { Error, Warning, Information };

// Messages posted to the main window; they carry nothing.
enum Message : int {
  kSpeakPending = 1025,    // queued texts wait to be spoken
  kStreamMetadata = 1027,  // a network stream has a new title
  kOutputEnded = 1028,     // the output stream played to its end: the next-track command follows
};

// Work for the UI thread, owning what it captured. Move-only, so a worker's result record (a
// std::unique_ptr) can travel inside it.
class UiTask {
 public:
  UiTask() = default;
  template <typename F>
  explicit UiTask(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
  UiTask(UiTask&&) noexcept = default;
  UiTask& operator=(UiTask&&) noexcept = default;

  void operator()() {
    if (impl_) impl_->Run();
  }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Run() = 0;
  };
  template <typename F>
  struct Impl : Base {
    explicit Impl(F f) : f_(std::move(f)) {}
    void Run() override { f_(); }
    F f_;
  };
  std::unique_ptr<Base> impl_;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // UI thread. A modal message box captioned `caption`, owned by the active window.
  virtual void ShowMessage(const std::string& text, const std::string& caption, Icon icon) = 0;
  // Any thread: queue a command, a message or a task for the UI thread, after what was queued
  // before it.
  virtual void PostCommand(int id, long lparam) = 0;
  virtual void PostMessage(Message message, long wparam, long lparam) = 0;
  virtual void PostTask(UiTask task) = 0;
  // UI thread: refresh the window title and the status line after a change of what plays.
  virtual void UpdateWindowTitle() = 0;
  virtual void UpdateStatusBar() = 0;
};

// The main window in use; null before it exists and after it is gone (then calls do nothing).
// Setting it waits for a post in progress on another thread, so a post never reaches a window
// being destroyed.
void SetMainWindow(MainWindow* window);
MainWindow* Main();

// A message box captioned "Sonderlane" (the caption goes through the translation). UI thread.
void ShowMessage(const std::string& text, Icon icon);

// Any thread: post to the main window; false (and nothing happens) when there is none.
bool PostCommand(int id, long lparam);
// `wparam` travels with the message (kOutputEnded: the output stream that ended).
bool PostMessage(Message message, long wparam = 0);
bool PostTask(UiTask task);
// Any thread: posts `task` once `delay` has passed (a one-shot timer; the task decides then
// whether it still has something to do). Tasks not yet due are dropped when the program ends.
void PostTaskAfter(std::chrono::milliseconds delay, UiTask task);

// Any thread: runs `deliver(record)` on the UI thread, which then owns the record. When there is
// no main window the record is destroyed here.
template <typename Record>
bool PostResult(std::unique_ptr<Record> record, void (*deliver)(std::unique_ptr<Record>)) {
  return PostTask(UiTask([deliver, r = std::move(record)]() mutable { deliver(std::move(r)); }));
}

// UI thread: the status line, or the title and the status line, brought up to date.
void RefreshStatus();
void RefreshTitleAndStatus();

}  // namespace shell

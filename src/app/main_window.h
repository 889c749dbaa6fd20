// The main window: the menu bar, the keys of the main key table, the three status labels, the
// hidden video area, the timers, the messages other threads post, the hand-over from later
// instances, and the shutdown sequence. It is the program's switchboard: every command id
// reaches RunCommand. UI thread only (other threads use the shell::MainWindow interface, whose
// posting calls are safe from any thread).
#pragma once

#include <chrono>
#include <string>

#include <wx/wx.h>

#include "shell.h"
#include "video_engine.h"

namespace app {

class MainFrame : public wxFrame, public shell::MainWindow, public video::VideoHost {
 public:
  MainFrame();
  ~MainFrame() override;

  // Window creation: the audio engine (false when it cannot start; the engine has shown why),
  // the database, the effect settings, speech, the menu's check marks, the status timer; then
  // the command-line entries start. Call once, right after construction.
  bool Create();

  // shell::MainWindow
  void ShowMessage(const std::string& text, const std::string& caption, shell::Icon icon) override;
  void PostCommand(int id, long lparam) override;
  void PostMessage(shell::Message message, long wparam, long lparam) override;
  void PostTask(shell::UiTask task) override;
  void UpdateWindowTitle() override;
  void UpdateStatusBar() override;

  // video::VideoHost: the video area, which the video engine draws into.
  void ShowVideoArea() override;
  void HideVideoArea() override;
  std::int64_t VideoWindowId() override;
  void ToggleFullscreen() override;
  std::string ChooseSubtitleFile() override;

  // Runs command `id` through the command registry (menus, keys and posted commands all come
  // here).
  void RunCommand(int id, long lparam = 0);

  // A path handed over by a later instance (dw_data 1 for its first path, 2 for the others).
  void ReceiveHandOver(int dw_data, const std::string& path);

  // The shutdown sequence when no window can be closed (the display is gone, or a dialog's loop
  // holds the UI thread): saves what the normal shutdown saves and frees the audio and speech,
  // touching no window.
  void ShutdownWithoutClosing() { Shutdown(); }

  // Milliseconds since window creation finished.
  double MsSinceCreation() const;

 private:
  void BuildControls();
  void BuildMenus();
  // The check marks and the Recent Files submenu, brought up to date when a menu opens.
  void RefreshMenus();
  void BuildRecentFilesMenu();
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void Shutdown();
  void BringToFrontAfterHandOver();
  // The mouse over the video area: double-click toggles full screen, the right button opens the
  // video menu, a move in full screen shows the cursor for 3 seconds.
  void BindVideoAreaMouse();
  void SetFullScreenState(bool full);

  wxPanel* video_area_ = nullptr;
  wxPanel* status_panel_ = nullptr;
  wxRect windowed_rect_;         // where the window was before full screen
  wxTimer hide_cursor_timer_;    // one-shot, in full screen
  wxStaticText* status_[3] = {nullptr, nullptr, nullptr};
  wxMenu* recent_menu_ = nullptr;
  wxTimer status_timer_;
  wxTimer pending_timer_;
  std::chrono::steady_clock::time_point created_{};
  bool created_ok_ = false;
  bool shut_down_ = false;
};

}  // namespace app

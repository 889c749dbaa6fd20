// The program's entry: the single-instance rule and the hand-over to a running player, the
// start-up order (log, languages, settings, command-line files, the main window), the message
// loop, and a clean shutdown on SIGTERM, SIGINT, SIGHUP and the loss of the display.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/wx.h>

#include "display_loss.h"
#include "handover.h"
#include "log.h"
#include "main_window.h"
#include "nested_loop.h"
#include "player.h"
#include "playlist.h"
#include "settings.h"
#include "settings_file.h"
#include "single_instance.h"
#include "transport.h"
#include "tr.h"

namespace {

#ifndef SONDERLANE_VERSION
#define SONDERLANE_VERSION "0.0.0"
#endif

std::vector<std::string> g_args;  // the arguments after the program name
int g_exit_code = 0;
app::MainFrame* g_frame = nullptr;
std::atomic<bool> g_close_requested{false};
bool g_first_instance = false;  // holds the instance lock: listens for hand-overs
instance::HandOverServer g_server;

void PrintUsage() {
  std::cout << "Usage: sonderlane [FILE...]\n"
               "A keyboard-driven media player that speaks through your screen reader.\n"
               "Plays the files, folders and playlists given (M3U, M3U8, PLS). When a player\n"
               "is already running, the files are handed to it and this process ends.\n\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n\n"
               "The keys are listed in the readme (Help menu, Readme).\n";
}

// Saves what the normal shutdown saves and ends the process without closing any window: when
// the display is gone, and when a dialog's loop holds the UI thread.
[[noreturn]] void ShutdownAndExit() {
  if (g_frame) g_frame->ShutdownWithoutClosing();
  g_server.Stop();
  _exit(0);
}

// On the UI thread: closes the main window through its normal shutdown. While a dialog or a
// message box runs its own loop (also one shown while the window is being made, before the main
// loop), that loop returns into its owner, the main window, which cannot be destroyed under it:
// the shutdown then saves everything without closing a window and the process ends.
void CloseMainWindow() {
  if (!g_frame) return;  // not made yet: the end of start-up looks at g_close_requested
  if (!wxTheApp->IsMainLoopRunning() || app::InsideNestedEventLoop()) ShutdownAndExit();
  g_frame->Close(true);
  wxWakeUpIdle();  // the window is destroyed at the next idle time, which this may have to start
}

// Asks the main window to close through its normal shutdown (settings, playback state and the
// position saved). Any thread.
void RequestClose() {
  g_close_requested = true;
  if (!app::RunInAnyLoop(CloseMainWindow) && wxTheApp) wxTheApp->CallAfter(&CloseMainWindow);
}

// Termination signals are blocked in every thread and taken by this one, so they arrive as an
// ordinary request to close instead of interrupting whatever runs.
void StartSignalThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) RequestClose();
    }
  }).detach();
}

// The display went away (the desktop session ended): no window can be closed any more, so the
// shutdown runs here, without the display, and the process ends.
void OnDisplayLost() { ShutdownAndExit(); }

void RestoreLastPlayback() {
  RestoredPlayback restored = RestorePlaybackState();
  if (restored.entries.empty()) return;
  playback::ReplacePlaylist(std::move(restored.entries));
  playback::ResumeEntry(restored.current, restored.position_seconds);
}

class SonderlaneApp : public wxApp {
 public:
  bool OnInit() override {
    // The command line was read by the entry; wx's own parser would refuse file names.
    SetAppName("sonderlane");
    SetClassName("SonderlaneWindow");
    app::SetDisplayLossHandler(OnDisplayLost);
    g_frame = new app::MainFrame;
    if (!g_frame->Create()) {
      g_frame->Destroy();
      g_frame = nullptr;
      wxMessageBox(wxString::FromUTF8(Tr("Failed to create window.")), wxString::FromUTF8(Tr("Sonderlane")),
                   wxOK | wxICON_ERROR);
      g_exit_code = 1;
      return false;
    }
    g_frame->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == g_frame) {
        g_server.Stop();
        g_frame = nullptr;
      }
      e.Skip();
    });
    g_frame->Show();
    if (playback::ThePlaylist().entries.empty()) RestoreLastPlayback();
    if (g_first_instance) {
      g_server.Start([](int dw_data, std::string path) {
        wxTheApp->CallAfter([dw_data, path] {
          if (g_frame) g_frame->ReceiveHandOver(dw_data, path);
        });
      });
    }
    if (g_close_requested) RequestClose();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SonderlaneApp);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
  if (!g_args.empty() && (g_args[0] == "--help" || g_args[0] == "-h")) {
    PrintUsage();
    return 0;
  }
  if (!g_args.empty() && g_args[0] == "--version") {
    std::cout << "Sonderlane " << SONDERLANE_VERSION << "\n";
    return 0;
  }
  StartSignalThread();
  LogStart();

  // One player at a time: a later start hands its files to the running one and ends.
  instance::InstanceLock lock;
  bool first = lock.Acquire();
  g_first_instance = first;
  bool must_hand_over =
      instance::MustHandOver(ReadAllowMultipleInstances(), instance::HasFileArguments(g_args));
  if (!first && must_hand_over && instance::HandOverPaths(instance::ExistingPathArguments(g_args))) {
    LogStop();
    return 0;
  }
  // Either the first instance, or the running one could not be reached: start normally.

  LoadTranslationTables();
  SetLanguageApplier([](const std::string& code) { Settings().Language = ApplyLanguageSetting(code); });
  LoadSettings();
  playback::ThePlaylist().entries = instance::CollectCommandLineFiles(g_args);

  // The window draws nothing with OpenGL; GTK would otherwise load the GL drivers at start-up
  // to choose a visual for it (tens of milliseconds before the first sound). A value the user
  // set is kept.
  setenv("GDK_GL", "disable", 0);

  int wx_argc = 1;
  char* wx_argv[] = {argv[0], nullptr};
  int code = wxEntry(wx_argc, wx_argv);
  return g_exit_code != 0 ? g_exit_code : code;
}

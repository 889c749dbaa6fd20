// The player's entry, in the player library that the executable loads once it holds the instance
// lock (or may run beside a player that holds it): the start-up order (log, languages,
// settings, command-line files, the main window, the hand-overs kept so far), the message loop,
// and a clean shutdown on SIGTERM, SIGINT, SIGHUP and the loss of the display.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <wx/wx.h>

#include "app_settings.h"
#include "display_loss.h"
#include "feed_refresh.h"
#include "handover.h"
#include "log.h"
#include "main_window.h"
#include "nested_loop.h"
#include "playback_settings.h"
#include "player.h"
#include "player_entry.h"
#include "playlist.h"
#include "settings_file.h"
#include "settings_groups.h"
#include "transport.h"
#include "tr.h"
#include "ytdlp_update.h"

namespace {

int g_exit_code = 0;
app::MainFrame* g_frame = nullptr;
std::atomic<bool> g_close_requested{false};
// The executable's hand-over server, when this process holds the instance lock; else null.
const SonderlaneHandOvers* g_hand_overs = nullptr;

void StopHandOvers() {
  if (g_hand_overs) g_hand_overs->stop(g_hand_overs->server);
}

// A handed-over record. Those kept before the window existed come on the UI thread while
// OnInit attaches, and go to the window at once, before anything queued after them; later ones
// come on the server's thread and are queued for the UI thread (none once the toolkit has
// ended: the server may outlive it when something calls exit()).
void OnHandOver(void*, int dw_data, const char* path) {
  std::string p = path;
  if (wxIsMainThread()) {
    if (g_frame) g_frame->ReceiveHandOver(dw_data, p);
    return;
  }
  if (wxAppConsole* app = wxTheApp) {
    app->CallAfter([dw_data, p] {
      if (g_frame) g_frame->ReceiveHandOver(dw_data, p);
    });
  }
}

// Saves what the normal shutdown saves and ends the process without closing any window: when
// the display is gone, and when a dialog's loop holds the UI thread.
[[noreturn]] void ShutdownAndExit() {
  if (g_frame) g_frame->ShutdownWithoutClosing();
  StopHandOvers();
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
  RestoredPlayback restored = RestorePlaybackState(playback::Settings().RememberState);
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
        StopHandOvers();
        g_frame = nullptr;
      }
      e.Skip();
    });
    // The window takes hand-overs from here on, beginning with those that came while the
    // program started: they join the command-line files or wait for the open-pending timer.
    if (g_hand_overs) g_hand_overs->attach(g_hand_overs->server, OnHandOver, nullptr);
    g_frame->Show();
    // Files handed over already are what the user asked for: the last playback is not
    // restored only to be replaced.
    if (playback::ThePlaylist().entries.empty() && PendingFiles().empty()) RestoreLastPlayback();
    // Subscriptions refresh by themselves from a little after this moment, on workers: the
    // window and the first sound never wait for a feed.
    podcasts::StartAutoRefresh();
    // The program's own yt-dlp is brought up to date a few seconds later, on a worker.
    youtube::StartYtDlpUpkeep();
    if (g_close_requested) RequestClose();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SonderlaneApp);

int sonderlane_player_main(const SonderlanePlayerStart* start) {
  if (start == nullptr || start->size != sizeof(SonderlanePlayerStart)) {
    std::fprintf(stderr, "sonderlane: the player library belongs to another build\n");
    return 1;
  }
  g_hand_overs = start->hand_overs;
  StartSignalThread();
  LogStart();
  LoadTranslationTables();
  SetLanguageApplier(
      [](const std::string& code) { app::Settings().Language = ApplyLanguageSetting(code); });
  SetWriteFailureReporter([](const std::string& message) { LogWrite("SETTINGS", message); });
  app::UseAppSettingsGroups();
  LoadSettings();
  const std::vector<std::string> args(start->argv + 1, start->argv + start->argc);
  playback::ThePlaylist().entries = instance::CollectCommandLineFiles(args);

  // The window draws nothing with OpenGL; GTK would otherwise load the GL drivers at start-up
  // to choose a visual for it (tens of milliseconds before the first sound). A value the user
  // set is kept.
  setenv("GDK_GL", "disable", 0);

  int wx_argc = 1;
  char* wx_argv[] = {start->argv[0], nullptr};
  int code = wxEntry(wx_argc, wx_argv);
  StopHandOvers();
  return g_exit_code != 0 ? g_exit_code : code;
}

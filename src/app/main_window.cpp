// The main window: creation, the menus, the status labels and title, messages from other threads,
// the keys, the hand-over batch and the shutdown sequence. Commands go to the command registry.
#include "main_window.h"

#include <algorithm>
#include <utility>

#include <wx/log.h>

#include "accessibility.h"
#include "app_settings.h"
#include "command_registry.h"
#include "commands.h"
#include "download_manager.h"
#include "engine.h"
#include "feed_refresh.h"
#include "gapless.h"
#include "handover.h"
#include "key_table.h"
#include "library_tables.h"
#include "leveller.h"
#include "log.h"
#include "main_menu.h"
#include "menu_state.h"
#include "now_playing.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "playlist_files.h"
#include "position_memory.h"
#include "settings_file.h"
#include "speech.h"
#include "status_line.h"
#include "tempo.h"
#include "tr.h"
#include "transport.h"
#include "translate_ui.h"
#include "youtube_player.h"
#include "ytdlp_update.h"

namespace app {

namespace {

constexpr int kStatusPeriodMs = 250;

int IconStyle(shell::Icon icon) {
  switch (icon) {
    case shell::Icon::Error: return wxICON_ERROR;
    case shell::Icon::Warning: return wxICON_WARNING;
    case shell::Icon::Information: return wxICON_INFORMATION;
  }
  return wxICON_INFORMATION;
}

}  // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, "Sonderlane", wxDefaultPosition, wxSize(500, 150),
              wxDEFAULT_FRAME_STYLE, "SonderlaneWindow") {
  shell::SetMainWindow(this);
  Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
  Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent&) { RefreshMenus(); });
  // Commands that waited for the playlist to start an item run once it has.
  Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
    RunWaitingCommands();
    e.Skip();
  });
  status_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    UpdateStatusBar();
    playback::PrepareNextItem();  // the next item is queued in the current one's last seconds
  });
  pending_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (OpenPendingFiles()) BringToFrontAfterHandOver();
  });
}

void MainFrame::BuildControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The video engine draws into this area; it shows only while a video plays.
  video_area_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(100, 100));
  video_area_->SetBackgroundColour(*wxBLACK);
  video_area_->Hide();
  sizer->Add(video_area_, 1, wxEXPAND);
  // The status line: three native labels (time, volume, state), which screen readers can read.
  auto* status = new wxPanel(this, wxID_ANY);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const int widths[3] = {200, 100, -1};
  for (int i = 0; i < 3; ++i) {
    status_[i] = new wxStaticText(status, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxSize(widths[i] > 0 ? widths[i] : 150, -1),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    row->Add(status_[i], widths[i] > 0 ? 0 : 1, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  }
  status->SetSizer(row);
  ui::MarkAsStatusBar(status);
  sizer->Add(status, 0, wxEXPAND);
  SetSizer(sizer);
  BuildMenus();
  RefreshMenus();
}

void MainFrame::BuildMenus() {
  // GTK takes no accelerator without a modifier, and wx says so on the terminal for each arrow
  // key; those keys are taken by the key table, and their menu items show them (below).
  wxLogNull no_accelerator_notes;
  wxMenuBar* bar = BuildMainMenuBar(recent_menu_);
  SetMenuBar(bar);
  ui::TranslateMenu(bar);
  for (auto [id, key] : {std::pair{cmd::kSeekBackward, WXK_LEFT}, std::pair{cmd::kSeekForward, WXK_RIGHT},
                         std::pair{cmd::kVolumeUp, WXK_UP}, std::pair{cmd::kVolumeDown, WXK_DOWN}}) {
    ui::ShowMenuShortcut(bar->FindItem(id), key);
  }
}

void MainFrame::RefreshMenus() {
  if (!GetMenuBar()) return;
  GetMenuBar()->Check(cmd::kShuffle, playback::Settings().Shuffle);
  BuildRecentFilesMenu();
}

void MainFrame::BuildRecentFilesMenu() {
  if (!recent_menu_) return;
  while (recent_menu_->GetMenuItemCount() > 0) {
    recent_menu_->Destroy(recent_menu_->FindItemByPosition(0));
  }
  for (const RecentMenuEntry& entry : ::BuildRecentFilesMenu(playback::Settings().RecentFiles)) {
    int id = entry.command_id == 0 ? kRecentEmptyId : entry.command_id;
    // The "(Empty)" item comes in English; file names are shown as they are.
    const std::string label = entry.command_id == 0 ? Tr(entry.label) : entry.label;
    recent_menu_->Append(id, wxString::FromUTF8(label))->Enable(entry.enabled);
  }
}

void MainFrame::RunCommand(int id, long lparam) { DispatchCommand({id, lparam, this}); }

MainFrame::~MainFrame() {
  Shutdown();
  shell::SetMainWindow(nullptr);
}

bool MainFrame::Create() {
  // Speech first, so that what the engine says while it starts (no sound device) is heard.
  InitSpeech();
  if (!playback::InitAudioEngine()) return false;
  // Without a database the player runs on: nothing is remembered, lists stay empty.
  OpenLibrary();
  LoadEffectSettings();
  created_ok_ = true;
  created_ = std::chrono::steady_clock::now();

  playback::Playlist& pl = playback::ThePlaylist();
  if (!pl.entries.empty()) {
    int start = 0;
    if (playback::Settings().LoadFolder && pl.entries.size() == 1) {
      std::vector<std::string> folder;
      start = playback::LoadFolderOf(pl.entries[0], folder);
      playback::ReplacePlaylist(std::move(folder));
    }
    playback::PlayItem(start, true);
  }
  // The controls are made once the first item sounds: building menus and labels (fonts, the
  // theme) takes longer than starting the sound, and nobody sees the window before it is shown.
  BuildControls();
  status_timer_.Start(kStatusPeriodMs);
  UpdateStatusBar();
  UpdateWindowTitle();
  return true;
}

double MainFrame::MsSinceCreation() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created_)
      .count();
}

// ---- What other Parts of the program ask of the window ----

void MainFrame::ShowMessage(const std::string& text, const std::string& caption, shell::Icon icon) {
  // Owned by the window the user is in (a dialog when one is open), as every message box.
  wxWindow* owner = wxGetActiveWindow();
  if (!owner || !owner->IsShown()) owner = IsShown() ? this : nullptr;
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | IconStyle(icon), owner);
}

void MainFrame::PostCommand(int id, long lparam) {
  CallAfter([this, id, lparam] { RunCommand(id, lparam); });
}

void MainFrame::PostMessage(shell::Message message, long wparam, long) {
  CallAfter([this, message, wparam] {
    switch (message) {
      case shell::kSpeakPending:
        FlushSpeechQueue();
        break;
      case shell::kStreamMetadata:
        playback::HandleStreamMetadata();
        UpdateWindowTitle();
        break;
      case shell::kOutputEnded:
        // Told before the next item replaces the one that ended.
        if (playback::NoteOutputEnded(wparam)) RunCommand(cmd::kNext, playback::NextTrackParamAtEnd());
        break;
    }
  });
}

void MainFrame::PostTask(shell::UiTask task) {
  // wx copies what it queues: the move-only task travels behind a shared pointer.
  auto shared = std::make_shared<shell::UiTask>(std::move(task));
  CallAfter([shared] { (*shared)(); });
}

void MainFrame::UpdateWindowTitle() {
  wxString title = wxString::FromUTF8(WindowTitleText());
  if (GetTitle() != title) SetTitle(title);
}

void MainFrame::UpdateStatusBar() {
  if (!status_[0]) return;  // the controls are not made yet
  std::optional<StatusLine> line = StatusLineTexts();
  if (!line) return;
  const std::string* texts[3] = {&line->time, &line->volume, &line->state};
  for (int i = 0; i < 3; ++i) {
    wxString text = wxString::FromUTF8(*texts[i]);
    // Only a change is written: a screen reader reports every change of a label it watches.
    if (status_[i]->GetLabel() != text) status_[i]->SetLabel(text);
  }
}

// ---- Keys ----

void MainFrame::OnCharHook(wxKeyEvent& event) {
  // The main key table acts whatever has the focus inside the window. Dialogs are windows of
  // their own and do not pass their keys here. An open menu (F10, Alt+letter, a popup) owns the
  // keys: arrows move in it, Enter chooses, and no player command runs meanwhile.
  if (ui::LeaveKeyToOpenMenu(event)) return;
  int command = CommandForKey(event.GetModifiers(), event.GetKeyCode(),
                              static_cast<int>(event.GetRawKeyFlags()));
  if (command) {
    RunCommand(command);
  } else {
    event.Skip();
  }
}

// ---- Hand-over from later instances ----

void MainFrame::ReceiveHandOver(int dw_data, const std::string& path) {
  int delay = ::ReceiveHandOver(dw_data, path, MsSinceCreation());
  if (delay >= 0) pending_timer_.StartOnce(std::max(delay, 1));
}

void MainFrame::BringToFrontAfterHandOver() {
  if (!Settings().BringToFront) return;
  if (!IsShown()) Show();
  if (IsIconized()) Iconize(false);
  Raise();
}

// ---- Shutdown ----

void MainFrame::OnClose(wxCloseEvent&) {
  Shutdown();
  Destroy();
}

void MainFrame::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  status_timer_.Stop();
  pending_timer_.Stop();
  if (!created_ok_) {
    ShutdownSpeech();
    return;
  }
  // Episode downloads first: their partial files are deleted and their failures still logged.
  podcasts::ShutdownDownloads();
  youtube::ShutdownYtDlpUpkeep();  // a download in progress leaves the old copy
  playback::Playlist& pl = playback::ThePlaylist();
  double position = 0;
  if (playback::Player().output && pl.HasCurrent()) {
    playback::SaveItemPosition(pl.entries[pl.current]);
    position = playback::GetPosition();
  }
  SavePlaybackState(playback::Settings().RememberState, pl.entries, pl.current, position);
  SaveSettings();
  podcasts::ShutdownFeedRefresh();  // its results write to the database: they stop first
  loudness::StopMeasuring();        // so do loudness measurements
  youtube::StopYouTubeDownloads();
  Library().Close();
  LogStop();
  playback::ShutdownAudioEngine();
  ShutdownSpeech();
}

}  // namespace app

// The main window: creation, the menus, the status labels and title, messages from other threads,
// the keys, the hand-over batch and the shutdown sequence. Commands go to the command registry.
#include "main_window.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>

#include <wx/display.h>
#include <wx/filedlg.h>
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
#include "video_engine.h"
#include "youtube_player.h"
#include "ytdlp_update.h"

namespace app {

namespace {

constexpr int kStatusPeriodMs = 250;
constexpr int kHideCursorMs = 3000;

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
  hide_cursor_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (IsFullScreen() && GetScreenRect().Contains(wxGetMousePosition()) && video_area_) {
      video_area_->SetCursor(wxCursor(wxCURSOR_BLANK));
    }
  });
}

void MainFrame::BuildControls() {
  if (video_area_) return;  // made early for a video among the command-line files
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The video engine draws into this area; it shows only while a video plays.
  video_area_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(100, 100));
  video_area_->SetBackgroundColour(*wxBLACK);
  video_area_->Hide();
  sizer->Add(video_area_, 1, wxEXPAND);
  // The status line: three native labels (time, volume, state), which screen readers can read.
  auto* status = status_panel_ = new wxPanel(this, wxID_ANY);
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
  BindVideoAreaMouse();
  BuildMenus();
  RefreshMenus();
}

void MainFrame::BindVideoAreaMouse() {
  video_area_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) {
    if (playback::Player().video_shown) PostCommand(cmd::kFullscreen, 0);
  });
  video_area_->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent&) {
    if (!playback::Player().video_shown) return;
    // The video menu keeps its English texts in every language.
    wxMenu menu;
    menu.Append(cmd::kFullscreen, "Fullscreen\tF11");
    menu.AppendSeparator();
    menu.Append(cmd::kCycleSubtitles, "Cycle Subtitles");
    menu.Append(cmd::kLoadSubtitles, "Load Subtitle File...");
    menu.Append(cmd::kCycleAudioTrack, "Cycle Audio Track");
    menu.Append(cmd::kCycleAspect, "Cycle Aspect Ratio");
    menu.AppendSeparator();
    menu.Append(cmd::kScreenshot, "Take Screenshot");
    video_area_->PopupMenu(&menu);
  });
  video_area_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    e.Skip();
    if (!IsFullScreen()) return;
    video_area_->SetCursor(wxNullCursor);
    hide_cursor_timer_.StartOnce(kHideCursorMs);
  });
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
  // Video files open through the video engine, which draws into this window's video area.
  video::SetVideoHost(this);
  video::RegisterVideoBackend();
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

// ---- The video area ----

void MainFrame::ShowVideoArea() {
  BuildControls();  // a video given on the command line starts before they are made
  if (!video_area_->IsShown()) {
    video_area_->Show();
    Layout();
  }
  const wxSize size = GetSize();
  if (!IsFullScreen() && (size.x < 640 || size.y < 400)) SetSize(wxSize(854, 530));
}

void MainFrame::HideVideoArea() {
  if (!video_area_ || !video_area_->IsShown()) return;
  if (IsFullScreen()) SetFullScreenState(false);
  video_area_->Hide();
  SetSize(wxSize(500, 150));  // where the window stands
  Layout();
}

std::int64_t MainFrame::VideoWindowId() {
  if (!video_area_) return 0;
  // The toolkit's own functions, found in the running process: GTK under X11 gives the area an
  // X window of its own. Under another display system there is none to give.
  using WidgetFn = void* (*)(void*);
  using RealizeFn = void (*)(void*);
  using XidFn = unsigned long (*)(void*);
  using TypeFn = unsigned long (*)();
  using IsAFn = int (*)(void*, unsigned long);
  static const auto get_window = reinterpret_cast<WidgetFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto realize = reinterpret_cast<RealizeFn>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
  static const auto get_xid = reinterpret_cast<XidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  static const auto x11_type = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_type"));
  static const auto is_a = reinterpret_cast<IsAFn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  if (!get_window || !get_xid || !x11_type || !is_a) return 0;
  void* widget = video_area_->GetHandle();
  void* window = get_window(widget);
  if (!window && realize) {
    realize(widget);
    window = get_window(widget);
  }
  if (!window || !is_a(window, x11_type())) return 0;
  return static_cast<std::int64_t>(get_xid(window));
}

void MainFrame::SetFullScreenState(bool full) {
  if (full) {
    windowed_rect_ = GetRect();
    if (status_panel_) status_panel_->Hide();
    ShowFullScreen(true, wxFULLSCREEN_ALL);  // without menu bar and frame
    // The whole monitor the window is on, also where no window manager does it.
    const int display = wxDisplay::GetFromWindow(this);
    SetSize(wxDisplay(display == wxNOT_FOUND ? 0 : display).GetGeometry());
  } else {
    hide_cursor_timer_.Stop();
    if (video_area_) video_area_->SetCursor(wxNullCursor);
    ShowFullScreen(false);
    if (status_panel_) status_panel_->Show();
    SetSize(windowed_rect_);
    // The menu bar comes back as it was (the toolkit keeps it), with its check marks.
    RefreshMenus();
  }
  playback::Player().full_screen = full;
  Layout();
}

void MainFrame::ToggleFullscreen() {
  const bool full = !IsFullScreen();
  SetFullScreenState(full);
  Speak(Tr(full ? "Fullscreen" : "Windowed"));
}

std::string MainFrame::ChooseSubtitleFile() {
  std::string title = Tr("&Load Subtitle File...");
  title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
  while (!title.empty() && title.back() == '.') title.pop_back();
  // GTK matches patterns with letter case: each is offered in capitals too.
  wxFileDialog dialog(this, wxString::FromUTF8(title), wxEmptyString, wxEmptyString,
                      "Subtitle Files|*.srt;*.ass;*.ssa;*.sub;*.vtt;*.SRT;*.ASS;*.SSA;*.SUB;*.VTT|"
                      "All Files|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return dialog.GetPath().utf8_string();
}

// ---- Keys ----

void MainFrame::OnCharHook(wxKeyEvent& event) {
  // The main key table acts whatever has the focus inside the window. Dialogs are windows of
  // their own and do not pass their keys here. An open menu (F10, Alt+letter, a popup) owns the
  // keys: arrows move in it, Enter chooses, and no player command runs meanwhile.
  if (ui::LeaveKeyToOpenMenu(event)) return;
  // Escape leaves full screen; outside it, Escape does nothing here.
  if (IsFullScreen() && event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    RunCommand(cmd::kFullscreen);
    return;
  }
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
  hide_cursor_timer_.Stop();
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
  // The event thread stops before the player goes; nothing is drawn into the window after.
  video::UnregisterVideoBackend();
  video::ShutdownVideoEngine();
  video::SetVideoHost(nullptr);
  LogStop();
  playback::ShutdownAudioEngine();
  ShutdownSpeech();
}

}  // namespace app

// The command table of the main window: every command id (menus, keys, posted commands) and the
// code that carries it out, and the small commands the window owns itself (shuffle, the device
// menu, recent files, the readme, the menus).
#include <wx/log.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <utility>

#include "accessibility.h"
#include "bookmarks.h"
#include "commands.h"
#include "engine.h"
#include "main_menu.h"
#include "main_window.h"
#include "now_playing.h"
#include "playback_dialogs.h"
#include "player.h"
#include "playlist.h"
#include "scheduler_dialogs.h"
#include "settings.h"
#include "settings_file.h"
#include "speech.h"
#include "stream_effects.h"
#include "tr.h"
#include "transport.h"
#include "translate_ui.h"

#include "audio.h"

namespace {

// Converts UTF-8 text from Tr, settings or device names into a wxString.
wxString W(const std::string& text) { return wxString::FromUTF8(text); }

// Both bounds are inclusive.
bool InRange(int id, int first, int last) { return id >= first && id <= last; }

// Commands of features this version does not have yet: they say so instead of doing nothing.
bool IsNotYetBuilt(int id) {
  // RunCommand tests this first, so none of these ids, nor any id in the DSP effect range, ever
  // reaches the range checks or the switch below.
  switch (id) {
    case cmd::kOptions:
    case cmd::kYouTube:
    case cmd::kHideToTray:
    case cmd::kRadio:
    case cmd::kSchedule:
    case cmd::kCheckUpdates:
    case cmd::kAddStreamToFavorites:
    case cmd::kTestYouTube:
    case cmd::kClearYouTubeCache:
    case cmd::kPresetMenu:
    case cmd::k3dAudio:
    case cmd::kConvolution:
    case cmd::kTrayToggle:
    case cmd::kRecord:
    case cmd::kPodcasts:
      return true;
    default:
      return InRange(id, cmd::kDspEffectFirst, cmd::kDspEffectLast);
  }
}

// `number` is the offset from kDeviceBase, so a value of 0 or less is ignored. The name is read
// before switching, and the settings are saved only when the switch succeeds.
void RunDeviceCommand(int number) {
  if (number <= 0) return;
  std::string name = OutputDeviceName(number);
  if (SwitchOutputDevice(number)) {
    SaveSettings();
    Speak(Tr("Switched to ") + name);
  } else {
    Speak(Tr("Failed to switch audio device"));
  }
}

}  // namespace

void MainFrame::BuildMenus() {
  // GTK takes no accelerator without a modifier, and wx says so on the terminal for each arrow
  // key; those keys are taken by the key table, and their menu items show them (below).
  wxLogNull no_accelerator_notes;
  // The bar is set on the frame before TranslateMenu runs over it.
  wxMenuBar* bar = BuildMainMenuBar(recent_menu_);
  SetMenuBar(bar);
  TranslateMenu(bar);
  // Each of the four arrow-key commands gets its key shown on its menu item, because no
  // accelerator carries it.
  for (auto [id, key] : {std::pair{cmd::kSeekBackward, WXK_LEFT}, std::pair{cmd::kSeekForward, WXK_RIGHT},
                         std::pair{cmd::kVolumeUp, WXK_UP}, std::pair{cmd::kVolumeDown, WXK_DOWN}}) {
    ShowMenuShortcut(bar->FindItem(id), key);
  }
}

void MainFrame::BuildRecentFilesMenu() {
  if (!recent_menu_) return;
  // Destroys the item at position 0 until the menu is empty, then rebuilds it from the current
  // RecentFiles.
  while (recent_menu_->GetMenuItemCount() > 0) {
    recent_menu_->Destroy(recent_menu_->FindItemByPosition(0));
  }
  for (const RecentMenuEntry& entry : ::BuildRecentFilesMenu(Settings().RecentFiles)) {
    // An entry with command id 0 is the placeholder and gets kRecentEmptyId; its enabled flag
    // comes from the entry.
    int id = entry.command_id == 0 ? kRecentEmptyId : entry.command_id;
    // The "(Empty)" item comes in English; file names are shown as they are.
    const std::string label = entry.command_id == 0 ? Tr(entry.label) : entry.label;
    recent_menu_->Append(id, W(label))->Enable(entry.enabled);
  }
}

void MainFrame::SpeakNotAvailable() { Speak(Tr("This feature is not available yet.")); }

// The order matters: features not yet built come first, then the id ranges, then single ids. An id
// inside a range is handled there and never reaches the switch.
void MainFrame::RunCommand(int id, long lparam) {
  if (IsNotYetBuilt(id)) {
    SpeakNotAvailable();
    return;
  }
  if (InRange(id, cmd::kSpeakInfoFirst, cmd::kSpeakInfoLast) || id == cmd::kSpeakNowPlaying) {
    HandleSpeakInfoCommand(id);
    return;
  }
  if (InRange(id, cmd::kTagFirst, cmd::kTagLast)) {
    // Shift+1 .. Shift+9 show fields 1..9, Shift+0 the file name (field 0).
    TagDialog(this, id == cmd::kTagLast ? 0 : id - cmd::kTagFirst + 1);
    return;
  }
  if (InRange(id, cmd::kStreamEffectFirst, cmd::kStreamEffectLast)) {
    // The effect index is the id's offset from the range start, so kStreamEffectFirst is effect 0.
    ToggleStreamEffectInCycle(id - cmd::kStreamEffectFirst);
    return;
  }
  if (InRange(id, cmd::kRecentFirst, cmd::kRecentLast)) {
    // The offset is an index into RecentFiles; OpenRecentFile drops indexes outside the list.
    OpenRecentFile(id - cmd::kRecentFirst);
    return;
  }
  if (InRange(id, cmd::kDeviceBase, cmd::kDeviceLast)) {
    // kDeviceBase itself gives 0, which RunDeviceCommand ignores; device numbers start at 1.
    RunDeviceCommand(id - cmd::kDeviceBase);
    return;
  }
  switch (id) {
    case cmd::kOpenFiles: OpenFilesCommand(this); break;
    case cmd::kExit:
    case cmd::kTrayExit: Close(true); break;
    case cmd::kOpenUrl: OpenUrlDialog(this); break;
    case cmd::kLoadedPlugins:
      wxMessageBox(W(LoadedPluginsReport()), W(Tr("Loaded Plugins")), wxOK | wxICON_INFORMATION, this);
      break;
    case cmd::kAddFolder: AddFolderCommand(this); break;
    case cmd::kPlaylist: PlaylistManagerDialog(this); break;
    case cmd::kReadme: OpenReadme(); break;
    case cmd::kPlayPause: TogglePlayPause(); break;
    case cmd::kStop: StopCommand(); break;
    case cmd::kPrevious: PreviousTrack(); break;
    // Only next-track receives the command's lparam.
    case cmd::kNext: OnNextTrackCommand(lparam); break;
    case cmd::kSeekBackward: SeekBackward(); break;
    case cmd::kSeekForward: SeekForward(); break;
    case cmd::kVolumeUp: VolumeUp(); break;
    case cmd::kVolumeDown: VolumeDown(); break;
    case cmd::kSpeakElapsed: SpeakElapsed(); break;
    case cmd::kSpeakRemaining: SpeakRemaining(); break;
    case cmd::kSpeakTotal: SpeakTotal(); break;
    case cmd::kPlay: PlayCommand(); break;
    case cmd::kPause: PauseCommand(); break;
    case cmd::kShuffle: ToggleShuffle(); break;
    case cmd::kBeginning: SeekAbsolute(0); break;
    case cmd::kJumpToTime: JumpToTimeDialog(this); break;
    case cmd::kMute: ToggleMute(); break;
    case cmd::kRepeat: CycleRepeat(); break;
    case cmd::kSeekUnitBack: CycleSeekUnit(-1); break;
    case cmd::kSeekUnitForward: CycleSeekUnit(1); break;
    case cmd::kEffectBack: CycleEffect(-1); break;
    case cmd::kEffectForward: CycleEffect(1); break;
    case cmd::kEffectUp: AdjustCurrentEffect(1); break;
    case cmd::kEffectDown: AdjustCurrentEffect(-1); break;
    case cmd::kEffectReset: ResetCurrentEffect(); break;
    case cmd::kEffectMin: SetCurrentEffectToMin(); break;
    case cmd::kEffectMax: SetCurrentEffectToMax(); break;
    case cmd::kDeviceMenu: ShowDeviceMenu(); break;
    case cmd::kSpeakSeekUnit: SpeakSeekUnit(); break;
    // Show, un-iconize, raise, in that order.
    case cmd::kTrayRestore:
      Show();
      Iconize(false);
      Raise();
      break;
    case cmd::kAddBookmark: AddBookmarkCommand(); break;
    case cmd::kBookmarks: BookmarksDialog(this); break;
    case cmd::kSongHistory: SongHistoryDialog(this); break;
    default:
      // Video commands act only while a video is loaded (and full screen only while the video
      // area shows); any other id is not a command.
      break;
  }
}

// Flips the setting, speaks the new state, syncs the menu check mark, then saves.
void MainFrame::ToggleShuffle() {
  AppSettings& s = Settings();
  s.Shuffle = !s.Shuffle;
  Speak(Tr(s.Shuffle ? "Shuffle on" : "Shuffle off"));
  GetMenuBar()->Check(cmd::kShuffle, s.Shuffle);
  SaveSettings();
}

void MainFrame::ShowDeviceMenu() {
  wxMenu menu;
  const int current = CurrentOutputDevice();
  audio::DeviceInfo info;
  // Numbers run from 1 and stop at the first number GetDeviceInfo rejects or at the end of the id
  // range. Disabled devices are skipped without ending the count, so their numbers stay unused.
  for (int number = 1; number <= cmd::kDeviceLast - cmd::kDeviceBase && audio::GetDeviceInfo(number, &info);
       ++number) {
    if (!(info.flags & audio::DEVICE_ENABLED)) continue;
    wxMenuItem* item = menu.AppendCheckItem(cmd::kDeviceBase + number, W(info.name));
    // With no chosen device (current is -1), the default device carries the check mark instead.
    item->Check(number == current || (current == -1 && (info.flags & audio::DEVICE_DEFAULT)));
  }
  if (menu.GetMenuItemCount() == 0) {
    Speak(Tr("No audio devices found"));
    return;
  }
  // A popup needs a shown window, so a hidden frame is shown for the menu and hidden again
  // afterwards.
  bool hidden = !IsShown();
  if (hidden) Show();
  Raise();
  int chosen = GetPopupMenuSelectionFromUser(menu);
  if (hidden) Hide();
  // A dismissed menu or any id outside the device range does nothing.
  if (InRange(chosen, cmd::kDeviceBase, cmd::kDeviceLast)) RunDeviceCommand(chosen - cmd::kDeviceBase);
}

void MainFrame::OpenRecentFile(int index) {
  const std::vector<std::string>& recent = Settings().RecentFiles;
  if (index < 0 || index >= static_cast<int>(recent.size())) return;
  // Replaces the whole playlist with the one file, then plays it as item 0.
  ReplacePlaylist({recent[static_cast<size_t>(index)]});
  PlayItem(0, true);
}

void MainFrame::OpenReadme() {
  std::string path = ExecutableDir() + "/docs/readme.txt";
  struct stat st;
  // The checks match app::OpenReadme, but the warning box is owned by this frame.
  bool opened = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                wxLaunchDefaultApplication(W(path));
  if (!opened) {
    wxMessageBox(W(Tr("Could not open readme.txt. Make sure the docs folder is present beside "
                      "the sonderlane program.")),
                 W(Tr("Readme")), wxOK | wxICON_WARNING, this);
  }
}

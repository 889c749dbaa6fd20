// The main window's menu bar.
#include "main_menu.h"

#include <wx/menu.h>

#include "commands.h"

namespace app {

namespace {

struct Item {
  int id;  // 0: separator
  const char* text;
};

wxMenu* MakeMenu(std::initializer_list<Item> items) {
  auto* menu = new wxMenu;
  for (const Item& item : items) {
    if (item.id == 0) {
      menu->AppendSeparator();
    } else {
      menu->Append(item.id, wxString::FromUTF8(item.text));
    }
  }
  return menu;
}

}  // namespace

wxMenuBar* BuildMainMenuBar(wxMenu*& recent) {
  auto* file = MakeMenu({{cmd::kOpenFiles, "&Open...\tCtrl+O"},
                         {cmd::kAddFolder, "Add &Folder...\tCtrl+Shift+O"},
                         {cmd::kPlaylist, "&Playlist...\tCtrl+P"},
                         {cmd::kOpenUrl, "Open &URL...\tCtrl+U"},
                         {cmd::kYouTube, "&YouTube...\tCtrl+Y"},
                         {cmd::kRadio, "&Radio...\tCtrl+R"},
                         {cmd::kAddStreamToFavorites, "&Add Stream to Favorites...\tCtrl+D"},
                         {cmd::kPodcasts, "&Podcasts...\tCtrl+Shift+P"},
                         {cmd::kSchedule, "&Schedule...\tCtrl+S"},
                         {cmd::kSongHistory, "Song &History...\tCtrl+Shift+H"},
                         {0, nullptr}});
  recent = new wxMenu;
  // The File menu's list ends with a separator, so that the Recent Files submenu appended after
  // MakeMenu returns sits in a group of its own.
  recent->Append(kRecentEmptyId, "(Empty)")->Enable(false);
  file->AppendSubMenu(recent, "Recent &Files");
  file->AppendSeparator();
  file->Append(cmd::kHideToTray, "&Hide to Tray\tCtrl+H");
  file->AppendSeparator();
  file->Append(cmd::kOptions, "O&ptions...\tCtrl+,");
  file->AppendSeparator();
  file->Append(cmd::kExit, "E&xit\tAlt+F4");

  auto* playback = MakeMenu({{cmd::kPlay, "&Play\tX"},
                             {cmd::kPause, "Pa&use\tC"},
                             {cmd::kPlayPause, "Play/Pause\tSpace"},
                             {cmd::kStop, "&Stop\tV"},
                             {0, nullptr},
                             {cmd::kPrevious, "P&revious\tZ"},
                             {cmd::kNext, "&Next\tB"},
                             {0, nullptr}});
  // Shuffle is a check item, added outside MakeMenu because MakeMenu appends only plain items;
  // MainFrame::RefreshMenus sets its check mark from the Shuffle setting each time a menu opens.
  playback->AppendCheckItem(cmd::kShuffle, "S&huffle\tH");
  playback->Append(cmd::kRepeat, "R&epeat\tE");
  playback->AppendSeparator();
  // The rest of Playback is appended to the menu that already exists, by the same rule as
  // MakeMenu: an id of 0 gives a separator, and any other id gives an item with its UTF-8 text.
  for (const Item& item : {Item{cmd::kSeekBackward, "Seek &Backward\tLeft"},
                           Item{cmd::kSeekForward, "Seek &Forward\tRight"},
                           Item{cmd::kBeginning, "&Beginning\tHome"},
                           Item{cmd::kJumpToTime, "&Jump to Time...\tJ"}, Item{0, nullptr},
                           Item{cmd::kVolumeUp, "Volume &Up\tUp"},
                           Item{cmd::kVolumeDown, "Volume &Down\tDown"}, Item{0, nullptr},
                           Item{cmd::kSpeakElapsed, "Speak &Elapsed\tCtrl+Shift+E"},
                           Item{cmd::kSpeakRemaining, "Speak &Remaining\tCtrl+Shift+R"},
                           Item{cmd::kSpeakTotal, "Speak &Total\tCtrl+Shift+T"}}) {
    if (item.id == 0) {
      playback->AppendSeparator();
    } else {
      playback->Append(item.id, wxString::FromUTF8(item.text));
    }
  }

  // The Video menu's items match the video area's right-click popup in MainFrame, plus Subtitles
  // Off; only Fullscreen shows a key.
  auto* video = MakeMenu({{cmd::kFullscreen, "&Fullscreen\tF11"},
                          {0, nullptr},
                          {cmd::kCycleSubtitles, "Cycle &Subtitles"},
                          {cmd::kLoadSubtitles, "&Load Subtitle File..."},
                          {cmd::kSubtitlesOff, "Subtitles &Off"},
                          {0, nullptr},
                          {cmd::kCycleAudioTrack, "Cycle &Audio Track"},
                          {0, nullptr},
                          {cmd::kCycleAspect, "Cycle Aspect &Ratio"},
                          {0, nullptr},
                          {cmd::kScreenshot, "Take Scr&eenshot"}});
  // In this Help list, no item text carries a key.
  auto* help = MakeMenu({{cmd::kReadme, "&Readme"},
                         {cmd::kCheckUpdates, "Check for &Updates..."},
                         {0, nullptr},
                         {cmd::kLoadedPlugins, "&Loaded Plugins..."},
                         {0, nullptr},
                         {cmd::kTestYouTube, "&Test YouTube playback"},
                         {cmd::kClearYouTubeCache, "C&lear YouTube cache..."}});

  // The bar takes ownership of the four menus, and the File menu owns the Recent submenu; the
  // caller puts the returned bar on the frame and translates it there.
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(playback, "&Playback");
  bar->Append(video, "&Video");
  bar->Append(help, "&Help");
  return bar;
}

}  // namespace app

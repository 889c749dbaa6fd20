// The keys of the main window.
#include "key_table.h"

#include <wx/defs.h>

#include "commands.h"

namespace app {

namespace {

constexpr int kCtrl = wxMOD_CONTROL;
constexpr int kShift = wxMOD_SHIFT;
constexpr int kNone = wxMOD_NONE;

std::vector<KeyBinding> BuildTable() {
  std::vector<KeyBinding> t = {
      {kCtrl, 'O', cmd::kOpenFiles},
      {kCtrl | kShift, 'O', cmd::kAddFolder},
      {kCtrl, 'P', cmd::kPlaylist},
      {kCtrl, 'U', cmd::kOpenUrl},
      {kCtrl, 'Y', cmd::kYouTube},
      {kCtrl | kShift, 'Y', cmd::kYouTubeDownloadProgress},
      {kCtrl, 'R', cmd::kRadio},
      {kCtrl, 'D', cmd::kAddStreamToFavorites},
      {kCtrl | kShift, 'P', cmd::kPodcasts},
      {kCtrl, 'S', cmd::kSchedule},
      {kCtrl, 'H', cmd::kHideToTray},
      {kCtrl | kShift, 'H', cmd::kSongHistory},
      {kCtrl, ',', cmd::kOptions},
      {kNone, WXK_SPACE, cmd::kPlayPause},
      {kNone, WXK_LEFT, cmd::kSeekBackward},
      {kNone, WXK_RIGHT, cmd::kSeekForward},
      {kNone, WXK_UP, cmd::kEffectUp},
      {kNone, WXK_DOWN, cmd::kEffectDown},
      {kCtrl, WXK_UP, cmd::kVolumeUp},
      {kCtrl, WXK_DOWN, cmd::kVolumeDown},
      {kNone, ',', cmd::kSeekUnitBack},
      {kNone, '.', cmd::kSeekUnitForward},
      {kCtrl | kShift, 'E', cmd::kSpeakElapsed},
      {kCtrl | kShift, 'R', cmd::kSpeakRemaining},
      {kCtrl | kShift, 'T', cmd::kSpeakTotal},
      {kCtrl | kShift, 'M', cmd::kMono},
      {kCtrl | kShift, 'L', cmd::kLoudness},
      {kCtrl | kShift, 'K', cmd::kSkipSilence},
      {kCtrl | kShift, 'G', cmd::kSilenceSaved},
      {kNone, 'Z', cmd::kPrevious},
      {kNone, 'X', cmd::kPlay},
      {kNone, 'C', cmd::kPause},
      {kNone, 'V', cmd::kStop},
      {kNone, 'B', cmd::kNext},
      {kNone, 'H', cmd::kShuffle},
      {kNone, 'E', cmd::kRepeat},
      {kNone, 'P', cmd::kPresetMenu},
      {kNone, WXK_HOME, cmd::kBeginning},
      {kNone, 'J', cmd::kJumpToTime},
      {kNone, 'M', cmd::kAddBookmark},
      {kCtrl, 'M', cmd::kBookmarks},
      {kNone, 'R', cmd::kRecord},
      {kNone, 'U', cmd::kMute},
      {kNone, '[', cmd::kEffectBack},
      {kNone, ']', cmd::kEffectForward},
      {kNone, WXK_BACK, cmd::kEffectReset},
      {kCtrl, WXK_HOME, cmd::kEffectMin},
      {kCtrl, WXK_END, cmd::kEffectMax},
      {kNone, 'A', cmd::kDeviceMenu},
      {kNone, WXK_F11, cmd::kFullscreen},
      {kNone, WXK_F1, cmd::kReadme},  // help, as in every desktop program
      {kCtrl | kShift, 'A', cmd::kCycleAudioTrack},
      {kCtrl | kShift, 'S', cmd::kScreenshot},
  };
  for (int i = 0; i < 9; ++i) t.push_back({kCtrl, '1' + i, cmd::kStreamEffectFirst + i});
  t.push_back({kCtrl, '0', cmd::kDspEffectLast});
  t.push_back({kCtrl, '-', cmd::kConvolution});
  t.push_back({kCtrl, '=', cmd::k3dAudio});
  for (int i = 0; i < 9; ++i) t.push_back({kNone, '1' + i, cmd::kSpeakInfoFirst + 1 + i});
  t.push_back({kNone, '0', cmd::kSpeakInfoFirst});
  for (int i = 0; i < 9; ++i) t.push_back({kShift, '1' + i, cmd::kTagFirst + i});
  t.push_back({kShift, '0', cmd::kTagLast});
  return t;
}

// Keys of the numeric keypad that stand for the same key elsewhere on the keyboard.
int MainKeyOf(int key) {
  switch (key) {
    case WXK_NUMPAD_LEFT: return WXK_LEFT;
    case WXK_NUMPAD_RIGHT: return WXK_RIGHT;
    case WXK_NUMPAD_UP: return WXK_UP;
    case WXK_NUMPAD_DOWN: return WXK_DOWN;
    case WXK_NUMPAD_HOME: return WXK_HOME;
    case WXK_NUMPAD_END: return WXK_END;
    case WXK_NUMPAD_SPACE: return WXK_SPACE;
    default: break;
  }
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  return key;
}

// The digit of a top-row key by its X key code (10 is the key of 1, 19 the key of 0), else 0.
int DigitOfRawKey(int raw_key) {
  if (raw_key >= 10 && raw_key <= 18) return '1' + (raw_key - 10);
  if (raw_key == 19) return '0';
  return 0;
}

int Lookup(int modifiers, int key) {
  for (const KeyBinding& b : MainKeyTable()) {
    if (b.modifiers == modifiers && b.key == key) return b.command;
  }
  return 0;
}

}  // namespace

const std::vector<KeyBinding>& MainKeyTable() {
  static const std::vector<KeyBinding> table = BuildTable();
  return table;
}

int CommandForKey(int modifiers, int key, int raw_key) {
  modifiers &= kCtrl | kShift | wxMOD_ALT;
  if (int command = Lookup(modifiers, MainKeyOf(key))) return command;
  int digit = DigitOfRawKey(raw_key);
  if (digit && !(key >= '0' && key <= '9')) return Lookup(modifiers, digit);
  return 0;
}

}  // namespace app

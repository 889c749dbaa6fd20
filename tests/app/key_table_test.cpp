// The main window's keys: every key of the table runs its command, no key is bound twice,
// keypad keys and lower-case letters count as their main keys, and the digit keys are found by
// position on layouts whose top row types symbols.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include <wx/defs.h>

#include "commands.h"
#include "key_table.h"

namespace {

TEST(KeyTable, EveryKeyOnceAndTheCommandsOfTheTable) {
  std::set<std::pair<int, int>> seen;
  for (const app::KeyBinding& b : app::MainKeyTable()) {
    EXPECT_TRUE(seen.insert({b.modifiers, b.key}).second)
        << "key " << b.key << " with modifiers " << b.modifiers << " bound twice";
  }
  // The 80 of the accelerator table, mono, loudness, the YouTube downloads' progress, and skipping
  // silence's switch and time saved.
  EXPECT_EQ(app::MainKeyTable().size(), 85u);
  struct Case {
    int modifiers, key, command;
  };
  const Case cases[] = {
      {wxMOD_CONTROL, 'O', cmd::kOpenFiles},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'O', cmd::kAddFolder},
      {wxMOD_CONTROL, ',', cmd::kOptions},
      {wxMOD_NONE, WXK_SPACE, cmd::kPlayPause},
      {wxMOD_NONE, WXK_UP, cmd::kEffectUp},
      {wxMOD_CONTROL, WXK_UP, cmd::kVolumeUp},
      {wxMOD_NONE, ',', cmd::kSeekUnitBack},
      {wxMOD_NONE, '.', cmd::kSeekUnitForward},
      {wxMOD_NONE, 'M', cmd::kAddBookmark},
      {wxMOD_CONTROL, 'M', cmd::kBookmarks},
      {wxMOD_NONE, WXK_BACK, cmd::kEffectReset},
      {wxMOD_CONTROL, WXK_END, cmd::kEffectMax},
      {wxMOD_CONTROL, '4', 243},
      {wxMOD_CONTROL, '5', 244},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'M', cmd::kMono},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'L', cmd::kLoudness},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'Y', cmd::kYouTubeDownloadProgress},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'K', cmd::kSkipSilence},
      {wxMOD_CONTROL | wxMOD_SHIFT, 'G', cmd::kSilenceSaved},
      {wxMOD_CONTROL, '0', 249},
      {wxMOD_CONTROL, '-', 252},
      {wxMOD_CONTROL, '=', 251},
      {wxMOD_NONE, '0', 260},
      {wxMOD_NONE, '1', 261},
      {wxMOD_NONE, '9', 269},
      {wxMOD_SHIFT, '1', 270},
      {wxMOD_SHIFT, '0', 279},
      {wxMOD_NONE, WXK_F11, cmd::kFullscreen},
      {wxMOD_NONE, WXK_F1, cmd::kReadme},
      // Lower-case letters and keypad keys are the same keys.
      {wxMOD_NONE, 'b', cmd::kNext},
      {wxMOD_NONE, WXK_NUMPAD_LEFT, cmd::kSeekBackward},
      {wxMOD_CONTROL, WXK_NUMPAD_HOME, cmd::kEffectMin},
      // Keys that are not in the table, and modifiers that do not match.
      {wxMOD_NONE, 'Q', 0},
      {wxMOD_ALT, 'O', 0},
      {wxMOD_CONTROL | wxMOD_ALT, 'O', 0},
      {wxMOD_NONE, WXK_TAB, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::CommandForKey(c.modifiers, c.key), c.command) << "key " << c.key << " mods " << c.modifiers;
  }
}

TEST(KeyTable, DigitsByPositionOnLayoutsWithSymbolsOnTheTopRow) {
  // French AZERTY: the key of 1 types "&" (X key code 10), Shift on it types "1".
  EXPECT_EQ(app::CommandForKey(wxMOD_NONE, '&', 10), 261);
  EXPECT_EQ(app::CommandForKey(wxMOD_SHIFT, '&', 10), 270);
  EXPECT_EQ(app::CommandForKey(wxMOD_CONTROL, '&', 10), cmd::kStreamEffectFirst);
  EXPECT_EQ(app::CommandForKey(wxMOD_NONE, 0xE0 /* à */, 19), 260);
  // Elsewhere the key code wins; a raw code outside the top row changes nothing.
  EXPECT_EQ(app::CommandForKey(wxMOD_NONE, '&', 38), 0);
  EXPECT_EQ(app::CommandForKey(wxMOD_NONE, '5', 10), 265);
}

}  // namespace

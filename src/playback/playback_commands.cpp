// The playback subsystem's command rows: small handlers that call into the transport, the
// playlist, now-playing information, the stream effects and the engine.
#include "playback_commands.h"

#include "commands.h"
#include "engine.h"
#include "now_playing.h"
#include "playback_dialogs.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "settings_file.h"
#include "speech.h"
#include "seek_units.h"
#include "stream_effects.h"
#include "tr.h"
#include "transport.h"

namespace playback {

namespace {

using ui::CommandContext;
using ui::kNeedsMedia;
using ui::kWhileBusy;

// Handlers of one fixed action.
template <void (*Action)()>
void Run(const CommandContext&) {
  // Adapts a function that takes nothing to the registry's handler signature by ignoring the
  // context, so rows such as Run<ToggleShuffle> need no wrapper of their own.
  Action();
}

// Passes the command's lparam through unchanged; the handlers below it use only the id or the
// parent window.
void NextTrackCommand(const CommandContext& c) { OnNextTrackCommand(c.lparam); }
// Serves both the now-playing row and the kSpeakInfoFirst..kSpeakInfoLast range:
// HandleSpeakInfoCommand derives the key from the raw id, and its false result for unknown ids is
// ignored here.
void SpeakInfo(const CommandContext& c) { HandleSpeakInfoCommand(c.id); }
// The field is the offset from kTagFirst plus one, so kTagFirst gives field 1 and kTagFirst + 2
// gives field 3. kTagLast is tested first because that offset rule would not give it 0.
void ShowTag(const CommandContext& c) {
  // Shift+1 .. Shift+9 show fields 1..9, Shift+0 the file name (field 0).
  TagDialog(c.parent, c.id == cmd::kTagLast ? 0 : c.id - cmd::kTagFirst + 1);
}
// Range handlers subtract the range's first id to get a zero-based index. For example,
// kStreamEffectFirst + 2 toggles effect 2, and kRecentFirst + 3 opens recent file 3.
void ToggleStreamEffect(const CommandContext& c) { ToggleStreamEffectInCycle(c.id - cmd::kStreamEffectFirst); }
void RecentFile(const CommandContext& c) { OpenRecentFile(c.id - cmd::kRecentFirst); }
// Subtracts kDeviceBase, not the row's first id. The row starts at kDeviceBase + 1, so devices
// arrive numbered from 1, which is what SwitchDeviceCommand expects, since it ignores 0 and below.
void Device(const CommandContext& c) { SwitchDeviceCommand(c.id - cmd::kDeviceBase); }

// Dialog commands hand the context's parent window to the dialog or popup they open.
void OpenFiles(const CommandContext& c) { OpenFilesCommand(c.parent); }
void AddFolder(const CommandContext& c) { AddFolderCommand(c.parent); }
void OpenUrlBox(const CommandContext& c) { OpenUrlDialog(c.parent); }
void PlaylistManager(const CommandContext& c) { PlaylistManagerDialog(c.parent); }
void JumpToTime(const CommandContext& c) { JumpToTimeDialog(c.parent); }
void LoadedPlugins(const CommandContext& c) { LoadedPluginsBox(c.parent); }
void DeviceMenu(const CommandContext& c) { DeviceMenuPopup(c.parent); }

// Fixed-direction wrappers exist so that each can be a Run<> template argument, which must be a
// plain function taking nothing; -1 steps back or down, and 1 steps forward or up.
void UnitBack() { CycleSeekUnit(-1); }
void UnitForward() { CycleSeekUnit(1); }
void EffectBack() { CycleEffect(-1); }
void EffectForward() { CycleEffect(1); }
void EffectUp() { AdjustCurrentEffect(1); }
void EffectDown() { AdjustCurrentEffect(-1); }

}  // namespace

// Each row maps a first and last command id to one handler, plus optional flags; a single command
// repeats its id as both ends.
ui::CommandRows PlaybackCommands() {
  return {
      // Opening media and the playlist.
      {cmd::kOpenFiles, cmd::kOpenFiles, OpenFiles},
      {cmd::kAddFolder, cmd::kAddFolder, AddFolder},
      {cmd::kOpenUrl, cmd::kOpenUrl, OpenUrlBox},
      {cmd::kPlaylist, cmd::kPlaylist, PlaylistManager},
      {cmd::kRecentFirst, cmd::kRecentLast, RecentFile},
      {cmd::kPrevious, cmd::kPrevious, Run<PreviousTrack>},
      {cmd::kNext, cmd::kNext, NextTrackCommand},
      {cmd::kShuffle, cmd::kShuffle, Run<ToggleShuffle>, kWhileBusy},
      {cmd::kRepeat, cmd::kRepeat, Run<CycleRepeat>, kWhileBusy},
      // Transport.
      {cmd::kPlayPause, cmd::kPlayPause, Run<TogglePlayPause>},
      {cmd::kPlay, cmd::kPlay, Run<PlayCommand>},
      {cmd::kPause, cmd::kPause, Run<PauseCommand>, kNeedsMedia},
      {cmd::kStop, cmd::kStop, Run<StopKey>},  // also abandons a stream still connecting
      {cmd::kSeekBackward, cmd::kSeekBackward, Run<SeekBackward>, kNeedsMedia},
      {cmd::kSeekForward, cmd::kSeekForward, Run<SeekForward>, kNeedsMedia},
      {cmd::kBeginning, cmd::kBeginning, Run<SeekToBeginning>, kNeedsMedia},
      {cmd::kJumpToTime, cmd::kJumpToTime, JumpToTime, kNeedsMedia},
      {cmd::kVolumeUp, cmd::kVolumeUp, Run<VolumeUp>, kWhileBusy},
      {cmd::kVolumeDown, cmd::kVolumeDown, Run<VolumeDown>, kWhileBusy},
      {cmd::kMute, cmd::kMute, Run<ToggleMute>, kWhileBusy},
      {cmd::kSpeakElapsed, cmd::kSpeakElapsed, Run<SpeakElapsed>, kNeedsMedia | kWhileBusy},
      {cmd::kSpeakRemaining, cmd::kSpeakRemaining, Run<SpeakRemaining>, kNeedsMedia | kWhileBusy},
      {cmd::kSpeakTotal, cmd::kSpeakTotal, Run<SpeakTotal>, kNeedsMedia | kWhileBusy},
      {cmd::kSeekUnitBack, cmd::kSeekUnitBack, Run<UnitBack>, kWhileBusy},
      {cmd::kSeekUnitForward, cmd::kSeekUnitForward, Run<UnitForward>, kWhileBusy},
      {cmd::kSpeakSeekUnit, cmd::kSpeakSeekUnit, Run<SpeakSeekUnit>, kWhileBusy},
      // Now-playing information.
      {cmd::kSpeakNowPlaying, cmd::kSpeakNowPlaying, SpeakInfo, kWhileBusy},
      {cmd::kSpeakInfoFirst, cmd::kSpeakInfoLast, SpeakInfo, kWhileBusy},
      {cmd::kTagFirst, cmd::kTagLast, ShowTag},
      // The stream effects and the effect cycle.
      {cmd::kEffectBack, cmd::kEffectBack, Run<EffectBack>, kWhileBusy},
      {cmd::kEffectForward, cmd::kEffectForward, Run<EffectForward>, kWhileBusy},
      {cmd::kEffectUp, cmd::kEffectUp, Run<EffectUp>, kWhileBusy},
      {cmd::kEffectDown, cmd::kEffectDown, Run<EffectDown>, kWhileBusy},
      {cmd::kEffectReset, cmd::kEffectReset, Run<ResetCurrentEffect>, kWhileBusy},
      {cmd::kEffectMin, cmd::kEffectMin, Run<SetCurrentEffectToMin>, kWhileBusy},
      {cmd::kEffectMax, cmd::kEffectMax, Run<SetCurrentEffectToMax>, kWhileBusy},
      {cmd::kStreamEffectFirst, cmd::kStreamEffectLast, ToggleStreamEffect, kWhileBusy},
      // The engine: output devices and the format modules.
      {cmd::kDeviceMenu, cmd::kDeviceMenu, DeviceMenu},
      {cmd::kDeviceBase + 1, cmd::kDeviceLast, Device},
      {cmd::kLoadedPlugins, cmd::kLoadedPlugins, LoadedPlugins, kWhileBusy},
  };
}

// The name is read before switching, so the spoken text names the device that was asked for. The
// settings are saved only when the switch succeeds.
void SwitchDeviceCommand(int number) {
  if (number <= 0) return;
  std::string name = OutputDeviceName(number);
  if (SwitchOutputDevice(number)) {
    SaveSettings();
    Speak(Tr("Switched to ") + name);
  } else {
    Speak(Tr("Failed to switch audio device"));
  }
}

// A negative index, or one at or past the end, returns without touching the playlist; with 3
// recent files, index 3 does nothing. Otherwise that one path becomes the whole playlist and item
// 0 plays.
void OpenRecentFile(int index) {
  const std::vector<std::string>& recent = Settings().RecentFiles;
  if (index < 0 || index >= static_cast<int>(recent.size())) return;
  ReplacePlaylist({recent[static_cast<size_t>(index)]});
  PlayItem(0, true);
}

// The flag is flipped, announced from its new value, then saved immediately.
void ToggleShuffle() {
  PlaybackSettings& s = Settings();
  s.Shuffle = !s.Shuffle;
  Speak(Tr(s.Shuffle ? "Shuffle on" : "Shuffle off"));
  SaveSettings();
}

}  // namespace playback

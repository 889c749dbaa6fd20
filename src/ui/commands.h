// The command ids of the main window: every menu item, key, hotkey and posted command arrives as
// one of these numbers and is dispatched by RunCommand.
#pragma once

namespace cmd {

enum : int {
  kOpenFiles = 101,
  kExit = 102,
  kOptions = 103,
  kOpenUrl = 104,
  kYouTube = 105,
  kHideToTray = 106,
  kRadio = 107,
  kSchedule = 108,
  kLoadedPlugins = 109,
  kAddFolder = 110,
  kPlaylist = 111,
  kCheckUpdates = 112,
  kAddStreamToFavorites = 113,
  kReadme = 114,
  kTestYouTube = 118,
  kClearYouTubeCache = 119,
  kYouTubeDownloadProgress = 120,  // Ctrl+Shift+Y: how far the YouTube downloads have come
  kPlayPause = 201,
  kStop = 202,
  kPrevious = 203,
  kNext = 204,
  kSeekBackward = 205,
  kSeekForward = 206,
  kVolumeUp = 207,
  kVolumeDown = 208,
  kSpeakElapsed = 209,
  kSpeakRemaining = 210,
  kSpeakTotal = 211,
  kPlay = 212,
  kPause = 213,
  kSpeakNowPlaying = 214,
  kShuffle = 215,
  kBeginning = 216,
  kJumpToTime = 217,
  kMute = 218,
  kRepeat = 219,
  kSeekUnitBack = 220,
  kSeekUnitForward = 221,
  kEffectBack = 230,
  kEffectForward = 231,
  kEffectUp = 232,
  kEffectDown = 233,
  kEffectReset = 234,
  kEffectMin = 235,
  kEffectMax = 236,
  kDeviceMenu = 237,
  kPresetMenu = 238,
  kStreamEffectFirst = 240,  // Ctrl+1 .. Ctrl+4: volume, pitch, tempo, rate in the cycle
  kStreamEffectLast = 243,
  kDspEffectFirst = 244,  // Ctrl+5 .. Ctrl+0: reverb, echo, EQ, compressor, width, centre cancel
  kDspEffectLast = 249,
  kSpeakSeekUnit = 250,
  k3dAudio = 251,
  kConvolution = 252,
  kMono = 253,  // Ctrl+Shift+M: both channels summed in the output stage
  kLoudness = 254,  // Ctrl+Shift+L: loudness levelling on or off
  kSkipSilence = 255,   // Ctrl+Shift+K: skipping silence on or off
  kSilenceSaved = 256,  // Ctrl+Shift+G: the time skipping silence saved in the file heard
  kSpeakInfoFirst = 260,  // 0 .. 9: file name, title, artist, ... duration
  kSpeakInfoLast = 269,
  kTagFirst = 270,  // Shift+1 .. Shift+0: the Tag box
  kTagLast = 279,
  kTrayRestore = 700,
  kTrayExit = 701,
  kTrayToggle = 702,
  kAddBookmark = 800,
  kBookmarks = 801,
  kRecord = 820,
  kPodcasts = 940,
  kSongHistory = 990,
  kFullscreen = 1200,
  kCycleSubtitles = 1201,
  kLoadSubtitles = 1202,
  kSubtitlesOff = 1203,
  kCycleAudioTrack = 1240,
  kCycleAspect = 1270,
  kScreenshot = 1280,
  kRecentFirst = 6000,
  kRecentLast = 6009,
  kPresetLoadFirst = 7000,
  kPresetLoadLast = 7099,
  kPresetDeleteFirst = 7100,
  kPresetDeleteLast = 7199,
  kPresetSave = 7200,
  // The output devices of the device menu: device n is kDeviceBase + n. wx keeps 4999..5999 for
  // its own ids, so the devices live in a range of their own.
  kDeviceBase = 20000,
  kDeviceLast = 20099,
};

}  // namespace cmd

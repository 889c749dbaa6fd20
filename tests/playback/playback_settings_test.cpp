// The playback group's rows on real files: every kind of key brought into range on reading,
// CurrentSeek checked against the seek units, the recent files.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "playback_settings.h"
#include "settings_test_file.h"

namespace {

using playback::PlaybackSettings;

// The fixture is built from the playback group and its reset function, and it loads each case's
// ini text through LoadFrom.
class PlaybackSettingsFile : public testsupport::SettingsFileTest {
 protected:
  PlaybackSettingsFile()
      : SettingsFileTest({playback::PlaybackSettingsGroup}, {playback::ResetSettings}) {}
};

// what names the case in the trace, file is the whole ini text, and holds tests the settings after
// loading.
struct LoadCase {
  const char* what;
  const char* file;
  std::function<bool(const PlaybackSettings&)> holds;
};

// Each case writes one file and loads it, showing that out-of-range values are clamped rather than
// rejected: VolumeStep 0 rises to 0.01 and 50 falls to 0.25, BufferSize 1 rises to 100, and
// UpdatePeriod 9999 falls to 500.
TEST_F(PlaybackSettingsFile, LoadNormalisesEveryKindOfKey) {
  const LoadCase cases[] = {
      {"VolumeStep=0", "[Playback]\nVolumeStep=0\n",
       [](const PlaybackSettings& s) { return s.VolumeStep == 0.01f; }},
      {"VolumeStep=50", "[Playback]\nVolumeStep=50\n",
       [](const PlaybackSettings& s) { return s.VolumeStep == 0.25f; }},
      {"RepeatMode=-1", "[Playback]\nRepeatMode=-1\n",
       [](const PlaybackSettings& s) { return s.RepeatMode == 0; }},
      {"RewindOnPauseMs negative", "[Playback]\nRewindOnPauseMs=-5\n",
       [](const PlaybackSettings& s) { return s.RewindOnPauseMs == 0; }},
      {"BufferSize clamped", "[Advanced]\nBufferSize=1\nUpdatePeriod=9999\n",
       [](const PlaybackSettings& s) { return s.BufferSize == 100 && s.UpdatePeriod == 500; }},
      {"MaxVoices clamped", "[MIDI]\nMaxVoices=0\n",
       [](const PlaybackSettings& s) { return s.MaxVoices == 1; }},
      {"integers take leading digits", "[Playback]\nRememberPosMinutes=12abc\n",
       [](const PlaybackSettings& s) { return s.RememberPosMinutes == 12; }},
      {"any non-zero integer is true", "[Playback]\nShuffle=2\nAutoAdvance=abc\n",
       [](const PlaybackSettings& s) { return s.Shuffle && !s.AutoAdvance; }},
      {"names ignore case", "[PLAYBACK]\nshuffle=1\n",
       [](const PlaybackSettings& s) { return s.Shuffle; }},
      {"CurrentSeek=7 with only Seek10s on",
       "[Movement]\nSeek5s=0\nSeek10s=1\nSeek30m=0\nCurrentSeek=7\n",
       [](const PlaybackSettings& s) { return s.CurrentSeek == 2; }},
      {"CurrentSeek with no unit on", "[Movement]\nSeek5s=0\nCurrentSeek=7\n",
       [](const PlaybackSettings& s) { return s.CurrentSeek == 1; }},
      {"chapter unit saved as 12", "[Movement]\nSeek5s=0\nSeek1m=1\nSeek1h=1\nCurrentSeek=12\n",
       [](const PlaybackSettings& s) { return s.CurrentSeek == 4; }},
      {"CurrentSeek on an enabled unit kept", "[Movement]\nSeek1h=1\nCurrentSeek=8\n",
       [](const PlaybackSettings& s) { return s.CurrentSeek == 8; }},
      {"recent files skip empty values",
       "[RecentFiles]\nFile0=/a.mp3\nFile1=\nFile2=/c.mp3\nFile10=/x.mp3\n",
       [](const PlaybackSettings& s) {
         // File1 is empty and skipped, and File10 is not read, so only two paths are left, in key
         // order.
         return s.RecentFiles == std::vector<std::string>{"/a.mp3", "/c.mp3"};
       }},
  };
  // All cases run in one test; SCOPED_TRACE tags each failure with the case's name.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFrom(c.file);
    EXPECT_TRUE(c.holds(playback::Settings()));
  }
}

}  // namespace

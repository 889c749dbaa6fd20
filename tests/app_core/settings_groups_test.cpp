// The settings file as the application writes it, through every subsystem's group joined: the
// same bytes as before the groups were split (tests/fixtures/settings), every value read back as
// written, the written forms in any locale, hand edits kept, one owner per key, and saves that
// are killed half-way.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_settings.h"
#include "effect_settings.h"
#include "loudness_settings.h"
#include "playback_settings.h"
#include "podcast_settings.h"
#include "profile.h"
#include "radio_settings.h"
#include "recording_settings.h"
#include "settings_groups.h"
#include "settings_records.h"
#include "settings_test_file.h"
#include "video_settings.h"
#include "youtube_settings.h"

namespace fs = std::filesystem;
using testsupport::HasLine;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using Records = testsupport::SettingsRecords;

// Fixture whose setup installs the application's settings groups only after the base setup has
// run, so every save and load in these tests goes through the joined groups; the constructor hands
// the base fixture the whole kResetEverySettingsRecord list as its second argument.
class SettingsGroups : public testsupport::SettingsFileTest {
 protected:
  SettingsGroups()
      : SettingsFileTest({}, {std::begin(testsupport::kResetEverySettingsRecord),
                              std::end(testsupport::kResetEverySettingsRecord)}) {}
  void SetUp() override {
    SettingsFileTest::SetUp();
    app::UseAppSettingsGroups();
  }
};

// Reads an expected file from the source tree, located through the SONDERLANE_SOURCE_DIR build
// define, so the comparison does not depend on the folder the tests run in.
std::string Fixture(const char* name) {
  return ReadFileText(std::string(SONDERLANE_SOURCE_DIR) + "/tests/fixtures/settings/" + name);
}

// Every field away from its default, at the precision it is written with: the values
// tests/fixtures/settings/changed.ini was written from.
void ChangeEveryValue() {
  // Writes straight into the global settings objects; a Records built afterwards captures these
  // values, and a save writes them.
  app::AppSettings& a = app::Settings();
  a.BringToFront = false;
  a.MinimizeToTray = false;
  a.RegisterFileTypes = true;
  a.ShowTitleInWindow = false;
  a.CheckForUpdates = false;
  a.AllowMultipleInstances = true;
  a.DisableBatchDelay = true;
  a.Language = "fr";

  playback::PlaybackSettings& p = playback::Settings();
  p.DeviceName = "USB Audio \xC3\xA9 [front]";
  p.RewindOnPauseMs = 750;
  p.RememberState = true;
  p.RememberPosMinutes = 20;
  p.LoadFolder = true;
  p.VolumeStep = 0.05f;
  p.Shuffle = true;
  p.AutoAdvance = false;
  p.RepeatMode = 2;
  p.PlaylistFollow = false;
  p.SkipSilence = true;
  p.SkipSilenceMs = 750;
  p.BufferSize = 1000;
  p.UpdatePeriod = 50;
  p.SoundFont = "/sf2/My Font.sf2";
  p.MaxVoices = 256;
  p.SincInterp = true;
  p.SpeechTrackChange = true;
  p.SpeechVolume = false;
  p.SpeechEffect = false;
  p.SeekUnits = {true, false, true, false, true, false, true, false, true, false, true, true};
  p.ChapterSeek = false;
  p.CurrentSeek = 6;
  // An ampersand, non-ASCII bytes, and leading and trailing spaces, so that the round trip shows
  // each one survives being written and read.
  p.RecentFiles = {"/music/a & b.mp3", "/music/\xC3\xA9t\xC3\xA9.flac", "  spaced  "};

  effects::EffectSettings& e = effects::Settings();
  e.AllowAmplify = true;
  e.EffectParams[effects::kVolume] = 2.5f;
  e.EffectParams[effects::kPitch] = -3.5f;
  e.EffectParams[effects::kTempo] = 25.5f;
  e.EffectParams[effects::kRate] = 1.25f;
  // Each DSP parameter somewhere else in its range, so that a key read into the wrong id shows.
  for (int id = effects::kFirstDspParam; id < effects::kEffectParamCount; ++id) {
    const effects::EffectParamInfo& info = effects::kEffectParams[static_cast<size_t>(id)];
    const float scale = id == 8 ? 1000.0f : 100.0f;  // the decimals it is written with
    // The fraction grows by 0.01 per id, so each parameter sits at a different place in its range:
    // id 10 lands 0.223457 of the way from min to max. Rounding to the written decimals lets the
    // value read back compare equal exactly.
    e.EffectParams[static_cast<size_t>(id)] =
        std::round((info.min + (info.max - info.min) * (0.123457f + 0.01f * id)) * scale) / scale;
  }
  e.TempoAlgorithm = 1;
  e.LegacyVolume = true;
  e.EQBassFreq = 80.5f;
  e.EQMidFreq = 900.0f;
  e.EQTrebleFreq = 10000.0f;
  e.AntiAliasFilter = false;
  e.AAFilterLength = 64;
  e.QuickAlgorithm = true;
  e.SequenceMs = 40;
  e.SeekWindowMs = 15;
  e.OverlapMs = 12;
  e.PreventClick = true;
  e.SoundTouchAlgorithm = 2;
  e.NonlinearSpeedup = false;
  e.SignalsmithPreset = 1;
  e.TonalityLimit = 8000;
  e.ReverbAlgorithm = 3;
  e.EffectsVolume = false;
  e.EffectsPitch = true;
  e.EffectsTempo = true;
  e.EffectsRate = true;
  e.CurrentEffect = 2;
  e.RateStepMode = 1;
  e.DspEnabled = {true, true, true, true, true, true, true, true};
  e.ConvolutionIR = "/ir/hall.wav";
  e.Mono = true;

  youtube::Settings().YtdlpPath = "/opt/tools/yt-dlp";
  youtube::Settings().ApiKey = "key-123";
  youtube::Settings().VideoMode = true;
  youtube::Settings().ApiHost = "http://127.0.0.1:8091";
  youtube::Settings().YtdlpApiHost = "http://127.0.0.1:8091";
  youtube::Settings().YtdlpDownloadHost = "https://downloads.example.org";
  youtube::Settings().WatchHost = "http://127.0.0.1:8092";
  podcasts::Settings().DownloadsPath = "/home/u/Podcasts";
  podcasts::Settings().OrganizeByFeed = true;
  podcasts::Settings().ITunesHost = "http://127.0.0.1:8090";
  podcasts::Settings().AutoRefreshHours = 12;
  recording::Settings().Path = "/home/u/Rec";
  recording::Settings().Template = "rec_%H";
  recording::Settings().Format = 2;
  recording::Settings().Bitrate = 320;
  video::Settings().HardwareDecoding = false;
  video::Settings().VideoOutput = "x11";
  video::Settings().PreferAudioDescription = false;
  radio::Settings().RadioBrowserHost = "https://rb.example.org:8443";
  radio::Settings().TuneInHost = "http://127.0.0.1:8080";
  radio::Settings().IHeartHost = "http://iheart.example.net";
  loudness::Settings().Loudness = true;
  loudness::Settings().LoudnessPreamp = -4.5f;
}

// ---- The file as before ----

TEST_F(SettingsGroups, WritesTheFileAsBeforeTheGroupsWereSplit) {
  // Defaults and every value changed, each saved where there was no file.
  ASSERT_TRUE(SaveSettings());
  // The first save, with no file present, must match the defaults fixture byte for byte.
  EXPECT_EQ(ReadFileText(portable_ini()), Fixture("defaults.ini"));
  // Removed so that the second save also writes from scratch instead of updating the defaults
  // file.
  fs::remove(portable_ini());
  ChangeEveryValue();
  // Snapshot of every changed value, taken before the file is saved and reloaded, for the
  // comparisons below.
  const Records changed;
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadFileText(portable_ini()), Fixture("changed.ini"));

  // Saved over a file of the defaults: every key replaced where it stands.
  WriteFileBytes(portable_ini(), Fixture("defaults.ini"));
  // Saving over an existing file of defaults must give exactly the bytes of a fresh write, so keys
  // keep their places and nothing is appended.
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadFileText(portable_ini()), Fixture("changed.ini"));

  // Read back, the same values (the yt-dlp path is found again, not read); saved again, the
  // same bytes.
  LoadFrom(Fixture("changed.ini"));
  // Built after LoadFrom, so it holds what was read; its yt-dlp path stays empty, and the next
  // line copies it over so that the equality covers everything else.
  Records loaded;
  EXPECT_EQ(loaded.youtube.YtdlpPath, "");
  loaded.youtube.YtdlpPath = changed.youtube.YtdlpPath;
  EXPECT_TRUE(loaded == changed);
  // The global path is set back so that the save writes the same line that changed.ini holds.
  youtube::Settings().YtdlpPath = changed.youtube.YtdlpPath;
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadFileText(portable_ini()), Fixture("changed.ini"));
}

TEST_F(SettingsGroups, DefaultsAndChangedValuesRoundTrip) {
  // Defaults written, read back, equal.
  ASSERT_TRUE(SaveSettings());
  Records expected;
  // Both loaders are needed: effect values are read by their own call, separate from the other
  // settings.
  ResetRecords();
  LoadSettings();
  LoadEffectSettings();
  // The yt-dlp path is copied from what loading found, because that value is not taken from the
  // file.
  expected.youtube.YtdlpPath = youtube::Settings().YtdlpPath;
  EXPECT_TRUE(Records() == expected);

  ChangeEveryValue();
  ASSERT_TRUE(SaveSettings());
  expected = Records();
  ResetRecords();
  LoadSettings();
  LoadEffectSettings();
  expected.youtube.YtdlpPath = youtube::Settings().YtdlpPath;
  const Records loaded;
  EXPECT_TRUE(loaded == expected);
  // Separate equality checks on the fields most likely to drift, so a failure prints the differing
  // values rather than only false from operator==.
  EXPECT_EQ(loaded.playback.DeviceName, expected.playback.DeviceName);
  EXPECT_EQ(loaded.playback.RecentFiles, expected.playback.RecentFiles);
  EXPECT_EQ(loaded.effects.EffectParams, expected.effects.EffectParams);
}

TEST_F(SettingsGroups, EveryKeyHasOneOwnerAndTheWriteOrderNamesOnlyKeysThatExist) {
  std::set<std::string> keys;  // "section/key", case-folded as the file matches them
  // Lower-cases a whole string byte by byte, through unsigned char so that bytes above 127 are not
  // passed to tolower as negative values.
  const auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const settingsfile::Groups groups = app::SettingsGroups();
  for (const settingsfile::Group& g : groups) {
    for (const settingsfile::Row& r : g.rows) {
      // insert reports false when the folded key is already present, meaning a second group also
      // writes that key.
      EXPECT_TRUE(keys.insert(folded(std::string(r.section) + "/" + r.name)).second)
          << g.name << ": " << r.section << "/" << r.name << " has another owner";
    }
  }
  // Each key named by the write order must belong to some group, otherwise that entry would name a
  // key that is never written.
  const settingsfile::WriteOrder order = app::SettingsWriteOrder();
  for (const auto& [section, names] : order.keys) {
    for (const char* name : names)
      EXPECT_TRUE(keys.count(folded(std::string(section) + "/" + name))) << section << "/" << name;
  }
  // Each section in the write order needs at least one owned key; rfind with position 0 tests for
  // the "section/" prefix.
  for (const char* section : order.sections) {
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return k.rfind(folded(section) + "/", 0) == 0;
    })) << section;
  }
}

// ---- Written forms ----

// Compiles a locale whose decimal point is a comma and switches LC_NUMERIC to it, as the GUI
// toolkit does for a French user. False when localedef is not available.
bool UseCommaLocale(const TempDir& dir) {
  // Locale source whose numeric category uses a comma as the decimal point and a dot as the
  // thousands separator.
  WriteFileBytes(
      dir.file("comma.src"),
      "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\nLC_NUMERIC\ndecimal_point \",\"\nthousands_sep "
      "\".\"\n"
      "grouping 3;3\nEND LC_NUMERIC\n");
  // The fixture narrows PATH to its own folder; localedef lives in the system one.
  testsupport::Run("PATH=/usr/bin:/bin:/usr/sbin:/sbin localedef -c -i " + dir.file("comma.src") +
                   " -f ANSI_X3.4-1968 " + dir.file("xx_COMMA") + " >/dev/null 2>&1");
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  // LOCPATH is set only around setlocale so the compiled locale is found in the temporary folder;
  // setlocale returns null when localedef failed or is missing.
  bool ok = std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
  ::unsetenv("LOCPATH");
  return ok;
}

TEST_F(SettingsGroups, WrittenFormsAreExactWhateverTheLocale) {
  TempDir locale_dir;
  // The test goes on even when no comma locale could be made; the forms are then checked in the C
  // locale and the test is skipped at the end.
  const bool comma = UseCommaLocale(locale_dir);
  effects::Settings().ReverbAlgorithm = 2;
  effects::StoreEffectValue(effects::kPitch, -3.25f);
  ASSERT_TRUE(SaveSettings());
  // Back to the C locale before the checks, so that later tests do not run under the comma locale.
  std::setlocale(LC_NUMERIC, "C");
  const std::string text = ReadFileText(portable_ini());
  // Exact lines expected whatever the locale; for example the pitch stored as -3.25 must appear as
  // "Pitch=-3.2", with a dot and one decimal.
  for (const char* line : {"Volume=100",
                           "VolumeStep=2",
                           "Pitch=-3.2",
                           "Tempo=0.0",
                           "Rate=1.00",
                           "AllowAmplify=0",
                           "BringToFront=1",
                           "EQBassFreq=50.0",
                           "EQTrebleFreq=12000.0",
                           "BufferSize=500",
                           "Template=%Y-%m-%d_%H-%M-%S",
                           "VideoOutput=gpu",
                           "PreferAudioDescription=1",
                           "Reverb=1",
                           "ReverbAlgorithm=2",
                           "ReverbMix=30.00",
                           "DX8ReverbHFRatio=0.500",
                           "I3DL2Room=-1000.00",
                           "I3DL2DecayTime=1.49",
                           "CompAttack=20.00",
                           "SpatialRearCenter=1.00",
                           "CurrentSeek=1",
                           "Seek5s=1",
                           "Seek10t=0"})
    EXPECT_TRUE(HasLine(text, line)) << line;
  // Neither section is created by a save from scratch.
  EXPECT_EQ(text.find("[State]"), std::string::npos);
  EXPECT_EQ(text.find("[Playlist]"), std::string::npos);
  // Every [DSPParams] key of the table is written.
  profile::Profile p(portable_ini());
  // Reads the file back through Profile to check that every DSP parameter in the range has its key
  // in [DSPParams].
  for (int id = effects::kFirstDspParam; id < effects::kEffectParamCount; ++id)
    EXPECT_TRUE(p.HasKey("DSPParams", effects::kEffectParams[static_cast<size_t>(id)].settings_key))
        << id;
  // Skipped only after all checks have run, so the C-locale forms are still verified.
  if (!comma)
    GTEST_SKIP() << "no decimal-comma locale could be made; forms checked in the C locale";
}

// Out-of-range values are corrected on load and the corrected values are what get saved: volume
// 250 without amplification becomes 100, a volume step of 0 becomes 1, and recording format 9
// becomes 3.
TEST_F(SettingsGroups, NormalisedValuesAreWrittenBackNormalised) {
  LoadFrom("[Playback]\nVolume=250\nAllowAmplify=0\nVolumeStep=0\n[Recording]\nFormat=9\n");
  ASSERT_TRUE(SaveSettings());
  std::string text = ReadFileText(portable_ini());
  EXPECT_TRUE(HasLine(text, "Volume=100"));
  EXPECT_TRUE(HasLine(text, "VolumeStep=1"));
  EXPECT_TRUE(HasLine(text, "Format=3"));
}

// Lower-case section name, spaces around '=', an unknown key, comments and sections no group owns;
// a save must keep all of them.
TEST_F(SettingsGroups, HandEditedFileKeepsItsCommentsAndForeignSections) {
  const std::string hand =
      "; my settings\n"
      "[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=3,80,0\n"
      "\n"
      "[playback]\n"
      "; louder please\n"
      "volume = 80\n"
      "Unknown=keep me\n"
      "\n"
      "[Presets]\nCount=1\nName0=Rock\n"
      "[Preset_Rock]\nPitch=1.0000\n"
      "[RecentFiles]\n; newest first\nFile0=/old/one.mp3\nFile7=/old/eight.mp3\n"
      "[YouTube]\nYtdlpVersion=2024.01.01\n"
      "[State]\nLastFile=/x.mp3\n";
  LoadFrom(hand);
  // The lower-case, space-padded "volume = 80" line is still found, and the effect value comes
  // back as 0.8.
  EXPECT_EQ(effects::EffectValue(effects::kVolume), 0.8f);
  effects::StoreEffectValue(effects::kVolume, 0.5f);
  playback::Settings().RecentFiles = {"/new/first.mp3"};
  ASSERT_TRUE(SaveSettings());
  const std::string text = ReadFileText(portable_ini());
  for (const char* kept :
       {"; my settings", "[Hotkeys]", "Hotkey0=3,80,0", "[playback]", "; louder please",
        "Unknown=keep me", "[Presets]", "Name0=Rock", "[Preset_Rock]", "Pitch=1.0000",
        "; newest first", "YtdlpVersion=2024.01.01", "[State]", "LastFile=/x.mp3"})
    EXPECT_TRUE(HasLine(text, kept)) << kept;
  EXPECT_TRUE(
      HasLine(text, "volume=50"));  // the value line is rewritten in place, spelled as found
  // The comment line stays above the rewritten value line.
  EXPECT_LT(text.find("; louder please"), text.find("volume=50"));
  EXPECT_TRUE(HasLine(text, "File0=/new/first.mp3"));
  EXPECT_EQ(text.find("File7="), std::string::npos);  // the list was cleared before rewriting
  // The section appears once, under its hand-written spelling; no second capitalised copy is
  // added.
  EXPECT_EQ(text.find("[playback]"), text.rfind("[playback]"));
  EXPECT_EQ(text.find("[Playback]"), std::string::npos);
}

// ---- Saves killed half-way ----

// Fills the fields a save writes with values that tell which save (generation) they came from,
// in the first, a middle and the last section, and changes the file's length from save to save.
void FillGeneration(int gen) {
  // The values of one generation come from several sections of the file, so a file mixing two
  // saves fails the cross-checks.
  playback::PlaybackSettings& s = playback::Settings();
  s.RewindOnPauseMs = gen;
  recording::Settings().Bitrate = gen;
  // Pads the name with gen % 97 tildes so the file length changes between saves: generation
  // 1000005 gets 32 tildes.
  s.DeviceName = "Device " + std::to_string(gen) + std::string(static_cast<size_t>(gen % 97), '~');
  s.RecentFiles.clear();
  for (int i = 0; i < 10; ++i)
    s.RecentFiles.push_back("/music/" + std::to_string(gen) + "/" + std::to_string(i));
}

// Collects only section and key names, so files from different generations compare equal when
// their set of keys is the same.
std::set<std::pair<std::string, std::string>> KeysOf(const profile::Profile& p) {
  std::set<std::pair<std::string, std::string>> keys;
  for (const std::string& section : p.Sections())
    for (const auto& [key, value] : p.Entries(section)) keys.emplace(section, key);
  return keys;
}

TEST_F(SettingsGroups, KilledSaveNeverLeavesAPartialFile) {
  FillGeneration(0);
  ASSERT_TRUE(SaveSettings());
  const auto all_keys = KeysOf(profile::Profile(portable_ini()));
  // A large key set makes each save take long enough for kills to land inside it.
  ASSERT_GT(all_keys.size(), 120u);

  // A fresh seed each run; the trace prints it so a failing run's kill timings can be replayed.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 8000);  // a save takes a few milliseconds
  const int kRounds = 60;
  std::set<int> generations_seen;
  for (int round = 0; round < kRounds; ++round) {
    // The pipe lets the child signal once it has finished its first save, so every kill falls
    // after a complete file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child saves in an endless loop until it is killed; PR_SET_PDEATHSIG also kills it if the
    // test process dies first.
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      // Generations start at (round + 1) * 1000000, so round 0 saves 1000000, 1000001 and so on,
      // which keeps them apart from generation 0 and from other rounds.
      for (int gen = (round + 1) * 1000000;; ++gen) {
        FillGeneration(gen);
        SaveSettings();
        if (ready[1] >= 0) {  // the first save is done: from now on any moment is a fair kill
          (void)!::write(ready[1], "r", 1);
          ::close(ready[1]);
          // Marks the write end closed so the ready byte is sent only after the first save.
          ready[1] = -1;
        }
      }
    }
    ::close(ready[1]);
    // Waits up to 20 seconds for the ready byte.
    struct pollfd pfd = {ready[0], POLLIN, 0};
    const bool started = ::poll(&pfd, 1, 20000) == 1;
    ::close(ready[0]);
    // A random pause of up to 8 ms before SIGKILL places the kill at a random point inside a save.
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked only after the kill and waitpid, so a failed round leaves no child running.
    ASSERT_TRUE(started) << "round " << round << ": the saving child never finished a save";

    // The file must be whole: not empty, ending in a newline, and holding exactly the keys of the
    // first full save.
    const std::string text = ReadFileText(portable_ini());
    ASSERT_FALSE(text.empty()) << "round " << round;
    ASSERT_EQ(text.back(), '\n') << "round " << round;
    profile::Profile p(portable_ini());
    ASSERT_EQ(KeysOf(p), all_keys) << "round " << round;
    // The defaults -1 and -2 differ, so a file missing both keys cannot pass the comparison by
    // accident.
    const int gen = p.GetInt("Playback", "RewindOnPauseMs", -1);
    EXPECT_EQ(p.GetInt("Recording", "Bitrate", -2), gen) << "round " << round;
    EXPECT_EQ(p.GetString("RecentFiles", "File9", ""), "/music/" + std::to_string(gen) + "/9")
        << "round " << round;
    // Rebuilds this generation's values in this process to obtain the expected padded device name.
    FillGeneration(gen);
    EXPECT_EQ(p.GetString("Playback", "DeviceName", ""), playback::Settings().DeviceName)
        << "round " << round;
    // Distinct generations read from the file; the check below expects as many as there were
    // rounds.
    generations_seen.insert(gen);
  }
  // Counts temporary files left beside the settings, whose names start with ".Sonderlane.ini.";
  // each one marks a kill that landed inside a save.
  int leftovers = 0;
  for (const auto& e : fs::directory_iterator(exe_dir()))
    leftovers += e.path().filename().string().rfind(".Sonderlane.ini.", 0) == 0;
  // Every round saw a save of its own child; kills inside a save each leave a temporary file.
  EXPECT_EQ(generations_seen.size(), static_cast<size_t>(kRounds));
  // Only a report: the number of kills inside a save varies from run to run and is not asserted.
  std::printf("[ info ] %d rounds, %zu different complete saves seen, %d kills inside a save\n",
              kRounds, generations_seen.size(), leftovers);
}

}  // namespace

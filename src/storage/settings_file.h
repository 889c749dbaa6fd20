// The settings file Sonderlane.ini: where it lies, reading it into the subsystems' records and
// writing them back through their groups of rows (settings_rows.h), the playback state of the
// previous run, the yt-dlp program's location and the entries of the Recent Files menu.
//
// How a group is registered: each subsystem exports a function returning its settingsfile::Group
// (its rows bound to its own record, and its normalisation hooks); the application joins them in
// one explicit list with the order a new file is written in (app::SettingsGroups) and hands it to
// UseSettingsGroups once, before LoadSettings. Tests hand over the groups they need. Nothing
// registers itself at static initialisation.
//
// Order at start-up: ReadAllowMultipleInstances (before anything else), UseSettingsGroups,
// LoadSettings (before the main window), LoadEffectSettings (while the window is created),
// RestorePlaybackState (after the window is shown). At exit: SavePlaybackState, then
// SaveSettings. UI thread only, but for ReadAllowMultipleInstances and FindYtDlp.
//
// Failures: reading never fails (a missing file or key gives the defaults); a write that fails
// returns false, is told to the write-failure reporter with its cause, and changes nothing else:
// the program goes on with the values in memory.
#pragma once

#include <string>
#include <vector>

#include "settings_rows.h"

// ---- Location ----

// The folder of the running executable (from /proc/self/exe), without a trailing '/'.
std::string ExecutableDir();
// Tests: makes ExecutableDir() return `dir`; empty returns to /proc/self/exe.
void SetExecutableDirForTesting(const std::string& dir);

// The settings file by the location rule. With `installed.txt` beside the executable:
// $XDG_CONFIG_HOME/Sonderlane/Sonderlane.ini (default ~/.config), the folder created when
// missing; when no such folder can be named, or without `installed.txt`: Sonderlane.ini beside
// the executable.
std::string ResolveSettingsPath();

// The path every read and write of the settings goes to: resolved by LoadSettings, or at first
// use when nothing was loaded.
const std::string& SettingsFilePath();
// Tests: the path the settings go to; empty resolves it again at the next use.
void SetSettingsFilePathForTesting(const std::string& path);

// The single-instance switch ([Playback] AllowMultipleInstances), read from the file at the
// path of the rule before the settings are loaded. Depends on nothing but the profile layer.
bool ReadAllowMultipleInstances();

// The program's own copy of yt-dlp, kept up to date by the YouTube subsystem:
// $XDG_DATA_HOME/Sonderlane/yt-dlp ($XDG_DATA_HOME defaults to ~/.local/share); empty when no
// such folder can be named. Any thread.
std::string KeptYtDlpPath();

// The yt-dlp program: the first existing file of $XDG_DATA_HOME/Sonderlane/yt-dlp,
// <executable folder>/lib/yt-dlp, <executable folder>/yt-dlp, else an executable yt-dlp on
// PATH; empty when there is none.
std::string FindYtDlp();

// ---- The settings ----

// The groups the file holds from now on, and where their keys go in a file that lacks them.
// Replaces the groups given before; the records themselves are not touched.
void UseSettingsGroups(settingsfile::Groups groups, settingsfile::WriteOrder order = {});

// Resolves the path, reads every row read by LoadSettings into its record with its rule, then
// runs each group's after_read hook in the order of the groups.
void LoadSettings();
// The same for the rows read by LoadEffectSettings ([DSPEffects], [DSPParams], [RecentFiles]).
void LoadEffectSettings();
// Runs each group's before_write hook, then writes every row (not [State] and [Playlist]) in one
// atomic write; other sections and lines of the file stay. False when the file could not be
// written.
bool SaveSettings();

// The language hook: the group that owns [General] Language hands the value read (possibly
// empty) to ApplyLanguage, which passes it to the applier when one is set. Start-up installs
// the localization's ApplyLanguageSetting before LoadSettings; it applies the code, or chooses a
// language when it is empty; a code the program does not know ("de") is kept as written so the
// next save writes it back.
using LanguageApplier = void (*)(const std::string& code);
void SetLanguageApplier(LanguageApplier apply);
void ApplyLanguage(const std::string& code);

// Where a failed write of the settings file is told, with the path and the cause ("Could not
// write /x/Sonderlane.ini: No space left on device"). Start-up installs the log's writer; storage
// lies below the log, so it cannot write there itself. Null tells nobody.
using WriteFailureReporter = void (*)(const std::string& message);
void SetWriteFailureReporter(WriteFailureReporter report);

// ---- The playback state of the previous run ----

// Writes [State] and [Playlist] at exit: when `remember` ([Playback] RememberState) the entries,
// the current index (may be -1) and, when it names an entry, that entry and `position_seconds`;
// otherwise an empty state. False when the file could not be written.
bool SavePlaybackState(bool remember, const std::vector<std::string>& entries, int current,
                       double position_seconds);

// What the previous run left to open. `entries` is empty when there is nothing to restore.
struct RestoredPlayback {
  std::vector<std::string> entries;  // the new playlist
  int current = -1;                  // index of the entry to open
  double position_seconds = 0;       // where to seek once it opened, when not live and above 0
};
// Reads the stored state, only when `remember`: the stored playlist with its current index (0
// when out of range), or else the last file alone.
RestoredPlayback RestorePlaybackState(bool remember);

// ---- The Recent Files menu ----

inline constexpr int kRecentFileCommandBase = 6000;  // command id of entry i: 6000 + i

struct RecentMenuEntry {
  int command_id;     // 6000 + i; 0 for the "(Empty)" item
  std::string label;  // the menu text, with its access key; English "(Empty)" goes through Tr
  bool enabled;
};
// The items of the Recent Files submenu: "&1 name" .. "&0 name" for up to ten entries (the name
// after the last '/' or '\', '&' doubled so it shows as written), or one greyed "(Empty)".
std::vector<RecentMenuEntry> BuildRecentFilesMenu(const std::vector<std::string>& recent_files);

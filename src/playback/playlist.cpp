// The playlist and moving through it.
#include "playlist.h"

#include <algorithm>
#include <random>

#include "audio.h"
#include "gapless.h"
#include "log.h"
#include "now_playing.h"
#include "playback_settings.h"
#include "player.h"
#include "position_memory.h"
#include "settings_file.h"
#include "shell.h"
#include "speech.h"
#include "tempo.h"
#include "tr.h"
#include "transport.h"
#include "video_backend.h"

namespace playback {

namespace {

// The most entries PlayItem tries before it gives up.
constexpr int kMaxAttempts = 10;

std::function<void()>& Follower() {
  static std::function<void()> follower;
  return follower;
}

std::function<void(const ItemEvent&)>& ItemListener() {
  static std::function<void(const ItemEvent&)> listener;
  return listener;
}

void TellStarted(const std::string& entry) {
  if (ItemListener()) ItemListener()({ItemEvent::Kind::Started, entry});
}

int Count() { return static_cast<int>(ThePlaylist().entries.size()); }

int RandomIndexOtherThan(int current, int count) {
  static std::mt19937 random{std::random_device{}()};
  int pick;
  do {
    pick = static_cast<int>(random() % static_cast<unsigned>(count));
  } while (pick == current);
  return pick;
}

}  // namespace

void ReportOpenFailure(const std::string& entry, const OpenResult& result) {
  if (result.ok()) return;
  if (FailureIsSpoken(result.error)) {
    LogOpenFailure(entry, result, "spoken");
    return;
  }
  // In a longer list an unplayable file is skipped quietly; PlayItem goes on to the next one.
  const bool file = result.error == OpenError::File || result.error == OpenError::TempoStream;
  if (file && Count() > 1) {
    // The user hears nothing of it: the log is the only place that tells.
    LogOpenFailure(entry, result, "skipped unheard in a list of " + std::to_string(Count()));
    return;
  }
  LogOpenFailure(entry, result, "message shown");
  OpenFailureMessage message = OpenFailureText(entry, result);
  shell::ShowMessage(message.text, message.icon);
}

namespace {

// One run of PlayItem through the list: where it began, where it is, which way it goes.
struct PlayRun {
  int first = 0;
  int index = 0;
  int step = 1;
  int tried = 0;
  bool play = true;
  std::function<void()> then;  // after a successful start
};

void TryEntry(PlayRun run);

// The entry started: the steps after a successful open.
void Started(const PlayRun& run, const std::string& entry) {
  Playlist& pl = ThePlaylist();
  AddRecentFile(entry);
  if (!run.play && Player().output) audio::ChannelPause(Player().output);
  if (!run.play) {
    if (VideoBackend* video = LoadedVideo()) video->Pause();
  }
  shell::RefreshTitleAndStatus();
  if (Follower()) Follower()();
  TellStarted(entry);
  AnnounceTrack();
  pl.busy = false;
  PrepareNextItem();  // a short item is near its end already
  if (run.then) run.then();
}

// An attempt ended (at once for a file; for a network stream when its worker is done).
void AttemptEnded(PlayRun run, const std::string& entry, const OpenResult& result) {
  Playlist& pl = ThePlaylist();
  pl.busy = true;
  if (result.ok()) {
    Started(run, entry);
    return;
  }
  ReportOpenFailure(entry, result);
  // The current entry may have moved (or gone) in the Playlist Manager while it connected.
  const int next = pl.current + run.step;
  if (run.tried < kMaxAttempts && pl.current >= 0 && Count() >= 2 && next >= 0 && next < Count()) {
    run.index = next;
    TryEntry(std::move(run));
    return;
  }
  if (run.tried > 1) {
    // Silence is all the user gets when a run of skipped entries ends the list or the tries.
    LogFailure("PLAY", "playlist",
               "Nothing played: none of the " + std::to_string(run.tried) +
                   " entries tried from entry " + std::to_string(run.first + 1) + " of " +
                   std::to_string(Count()) + " could be opened");
  }
  pl.busy = false;
}

void TryEntry(PlayRun run) {
  Playlist& pl = ThePlaylist();
  ++run.tried;
  pl.current = run.index;
  const std::string entry = pl.entries[run.index];  // a message box may let the list change
  auto next = [run, entry](const OpenResult& result) { AttemptEnded(run, entry, result); };
  // While a network stream connects, the window answers keys; the end of the attempt makes
  // the playlist busy again for the steps that follow.
  if (OpenMediaThen(entry, ResumePosition, std::move(next))) pl.busy = false;
}

}  // namespace

void PlayItem(int index, bool play, int direction) { PlayItemThen(index, play, {}, direction); }

void PlayItemThen(int index, bool play, std::function<void()> then, int direction) {
  Playlist& pl = ThePlaylist();
  if (pl.busy || index < 0 || index >= Count()) return;
  CancelPendingOpen();  // a new start abandons one still connecting
  pl.busy = true;
  if (Player().output && pl.HasCurrent()) SaveItemPosition(pl.entries[pl.current]);
  PlayRun run;
  run.first = run.index = index;
  run.step = direction < 0 ? -1 : 1;
  run.play = play;
  run.then = std::move(then);
  TryEntry(std::move(run));
}

void ResumeEntry(int index, double position_seconds) {
  Playlist& pl = ThePlaylist();
  if (index < 0 || index >= Count()) return;
  pl.current = index;
  const std::string entry = pl.entries[index];
  OpenMediaThen(entry, nullptr, [entry, position_seconds](const OpenResult& result) {
    if (!result.ok()) {
      ReportOpenFailure(entry, result);
      return;
    }
    if (!Player().live && position_seconds > 0) SeekAbsolute(position_seconds);
    shell::RefreshTitleAndStatus();
  });
}

void ReplacePlaylist(std::vector<std::string> entries) {
  Playlist& pl = ThePlaylist();
  CancelPendingOpen();  // what connects belongs to the list being replaced
  if (Player().output && pl.HasCurrent()) SaveItemPosition(pl.entries[pl.current]);
  pl.current = -1;
  pl.entries = std::move(entries);
}

void SetPlaylistFollower(std::function<void()> follower) { Follower() = std::move(follower); }

void SetItemListener(std::function<void(const ItemEvent&)> listener) {
  ItemListener() = std::move(listener);
}

bool NoteOutputEnded(long output) {
  Playlist& pl = ThePlaylist();
  if (!Player().output || static_cast<long>(Player().output) != output) return false;
  if (!ItemListener() || !pl.HasCurrent()) return true;
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  ItemEvent event{ItemEvent::Kind::PlayedToEnd, pl.entries[pl.current]};
  if (tp->IsActive()) {
    event.position = tp->GetPositionSeconds();
    event.length = std::max(tp->GetLengthSeconds(), 0.0);
  }
  ItemListener()(event);
  return true;
}

namespace {

// Moving through an empty playlist has nothing to move to: say so.
bool RefusedForEmptyList() {
  if (!ThePlaylist().entries.empty()) return false;
  Speak(Tr("Playlist is empty."));
  return true;
}

}  // namespace

int NextIndexAtEnd() {
  const Playlist& pl = ThePlaylist();
  const PlaybackSettings& s = Settings();
  if (pl.entries.empty()) return -1;
  if (s.RepeatMode == 1 && pl.HasCurrent()) return pl.current;
  if (s.Shuffle && Count() >= 2) return RandomIndexOtherThan(pl.current, Count());
  if (pl.current + 1 >= Count()) return s.RepeatMode == 2 ? 0 : -1;
  return pl.current + 1;
}

void NextTrack(bool play) {
  Playlist& pl = ThePlaylist();
  if (RefusedForEmptyList() || pl.busy) return;
  const int next = NextIndexAtEnd();
  if (next < 0) {
    StopCommand();
  } else {
    PlayItem(next, play);
  }
}

void ContinueIntoItem(int index, audio::HSTREAM part, const ItemEvent& ended) {
  Playlist& pl = ThePlaylist();
  if (ItemListener()) ItemListener()(ended);
  const bool listed = index >= 0 && index < static_cast<int>(pl.entries.size());
  TakeJoinedPart(part, listed ? pl.entries[index] : std::string());
  pl.current = index;
  if (index < 0) {
    shell::RefreshTitleAndStatus();
    AnnounceTrack();
    return;
  }
  PlayRun run;
  run.first = run.index = index;
  pl.busy = true;
  Started(run, pl.entries[index]);
}

void PreviousTrack() {
  Playlist& pl = ThePlaylist();
  if (RefusedForEmptyList() || pl.busy) return;
  if (LoadedVideo() && GetPosition() > 3) {
    SeekAbsolute(0);
    return;
  }
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  if (Player().output && tp->IsActive() && tp->GetPositionSeconds() > 3) {
    tp->SetPositionSeconds(0);
    shell::RefreshStatus();
    return;
  }
  // An entry that cannot be opened is passed over backwards, so Z steps past a missing file.
  PlayItem(std::max(pl.current - 1, 0), true, -1);
}

void SeekTracks(int delta) {
  Playlist& pl = ThePlaylist();
  if (pl.entries.empty() || pl.busy) return;
  int target = std::clamp(pl.current + delta, 0, Count() - 1);
  if (target != pl.current) PlayItem(target, true);
}

void CycleRepeat() {
  PlaybackSettings& s = Settings();
  s.RepeatMode = (s.RepeatMode + 1) % 3;
  static const char* const kSpoken[] = {"Repeat off", "Repeat track", "Repeat all"};
  Speak(Tr(kSpoken[s.RepeatMode]));
  SaveSettings();
}

void OnNextTrackCommand(long lparam) { NextTrack(lparam == 0); }

long NextTrackParamAtEnd() {
  const PlaybackSettings& s = Settings();
  return (!s.AutoAdvance && s.RepeatMode == 0) ? 1 : 0;
}

// Play from where the output is (paused or stopped), or open the current entry.
void ResumeOrOpen() {
  PlayerState& p = Player();
  Playlist& pl = ThePlaylist();
  if (p.output) {
    audio::ChannelPlay(p.output, false);
    shell::RefreshTitleAndStatus();
    return;
  }
  if (OpenPending()) {
    Speak(Tr("Connecting"));  // it is being opened already
  } else if (pl.entries.empty()) {
    Speak(Tr("Playlist is empty."));
  } else if (!pl.HasCurrent()) {
    PlayItem(0, true);
  } else {
    const std::string entry = pl.entries[pl.current];
    OpenMediaThen(entry, nullptr, [entry](const OpenResult& result) {
      ReportOpenFailure(entry, result);
      if (result.ok()) TellStarted(entry);
      shell::RefreshTitleAndStatus();
    });
  }
}

void PlayCommand() {
  if (VideoBackend* video = LoadedVideo()) {
    video->Resume();
    shell::RefreshStatus();
    return;
  }
  PlayerState& p = Player();
  if (p.output && audio::ChannelIsActive(p.output) == audio::ACTIVE_PLAYING) {
    effects::CurrentTempoProcessor()->SetPositionSeconds(0);  // Play while playing restarts the item
  }
  ResumeOrOpen();
}

void TogglePlayPause() {
  if (VideoBackend* video = LoadedVideo()) {
    video->TogglePause();
    shell::RefreshStatus();
    return;
  }
  PlayerState& p = Player();
  if (p.output && audio::ChannelIsActive(p.output) == audio::ACTIVE_PLAYING) {
    p.live ? StopCommand() : PauseCommand();
    return;
  }
  ResumeOrOpen();
}

}  // namespace playback

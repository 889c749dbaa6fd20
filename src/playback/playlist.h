// Moving through the playlist: starting an item (skipping unplayable ones, telling the user why
// one could not be opened), next, previous, by tracks, repeat and shuffle, and the play commands
// that open the current entry when nothing is loaded. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "player.h"
#include "playlist_state.h"

namespace playback {

// Starts entry `index` at its remembered position; when it cannot be opened (its message shown as
// ReportOpenFailure says), tries the next ones (up to 10 attempts in all) — the previous ones with
// `direction` -1. With `play` off the item is loaded paused at its start (or remembered position).
// A start abandons an entry still connecting. A network entry connects on a worker: PlayItem
// returns meanwhile (the playlist is not busy then, and keys work), and the start goes on when
// the connection ends.
void PlayItem(int index, bool play, int direction = 1);
// The same, then `then` once the item started (not when none could be).
void PlayItemThen(int index, bool play, std::function<void()> then, int direction = 1);
// Makes `entries` the whole playlist with no current entry, so that the position of what was
// playing is never saved under a path of the new list. The item being left keeps its position
// under its own path.
void ReplacePlaylist(std::vector<std::string> entries);
// Told after each successful start; the Playlist Manager, while open, follows the current entry
// with its selection. An empty function stops the telling.
void SetPlaylistFollower(std::function<void()> follower);
// What happened to an entry, for a subsystem that keeps track of what was heard (the podcasts'
// finished episodes).
struct ItemEvent {
  enum class Kind {
    Started,     // PlayItem, or Play with nothing loaded, opened it and it plays from its start
                 // (or its remembered position)
    PlayedToEnd  // the output reached its end, before the next-track command runs
  };
  Kind kind = Kind::Started;
  std::string entry;    // as the playlist holds it
  double position = 0;  // seconds, where the output is (PlayedToEnd)
  double length = 0;    // seconds; 0 when unknown (PlayedToEnd)
};
// One listener, told on the UI thread; an empty function stops the telling.
void SetItemListener(std::function<void(const ItemEvent&)> listener);
// The output stream `output` played to its end (the window's kOutputEnded): when it is still the
// current output, tells the listener about the current entry and returns true (the window then
// moves on); false for an end that arrived after the user had already moved to another item.
bool NoteOutputEnded(long output);

// The output went on, with no gap, into the item queued behind the one that played (gapless
// playback): tells the listener that item `ended` played to its end, then takes entry `index`
// (-1: an entry no longer in the list) as the current one with the steps of a start — the
// joined part describes what plays, the Playlist Manager follows, the item is announced.
void ContinueIntoItem(int index, audio::HSTREAM part, const ItemEvent& ended);

// The entry the end of the current item moves to by repeat and shuffle (a shuffled one picked at
// random), or -1 when the end stops the player.
int NextIndexAtEnd();
// The next item by repeat and shuffle; at the end without repeat-all, the player stops.
void NextTrack(bool play);
// Back to the start of the item after its first 3 seconds, else the previous item.
void PreviousTrack();
// Moves `delta` items, within the list.
void SeekTracks(int delta);
// Repeat off → track → all → off, spoken and saved.
void CycleRepeat();
// The end of the output stream (the next-track command): lParam 1 loads the next item paused.
void OnNextTrackCommand(long lparam);
// The next-track command's parameter when the output played to its end: 1 (the next item is
// loaded but left paused) when neither auto-advance nor repeat is on, else 0.
long NextTrackParamAtEnd();

// Opens entry `index` as the current one without moving through the list (the playback state of
// the previous run): the message of a failure as PlayItem shows it, then a seek to
// `position_seconds` when above 0 and the media is not live. A network entry connects on a
// worker and the rest follows when it is open.
void ResumeEntry(int index, double position_seconds);

// The message of a failed open, when the user should see it: a local file that cannot be played
// only while the playlist holds at most one entry (in a longer list it is skipped quietly);
// every other failure always.
void ReportOpenFailure(const std::string& entry, const OpenResult& result);

// Play (X): restarts what plays, resumes what is paused or stopped, else opens the current entry
// (the first when there is none); "Playlist is empty." with nothing to open; "Connecting" while
// an entry is being connected.
void PlayCommand();
// Play/Pause (Space): pauses what plays (a live stream stops), else as Play.
void TogglePlayPause();

}  // namespace playback

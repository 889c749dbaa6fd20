// Gapless playback: the next item queued behind the one playing, taken up when it is heard.
#include "gapless.h"

#include <string>

#include "effect_settings.h"
#include "log.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "position_memory.h"
#include "tempo.h"

namespace playback {

namespace {

// How far from the end of the item heard the next one is queued, in seconds of the item. The
// output renders about half a second ahead (more through the tempo processing), and opening a
// local file takes milliseconds; a few seconds leave room for a slow disk.
constexpr double kPrepareSeconds = 8.0;

struct Prepared {
  int index = -1;
  std::string entry;
  audio::HSTREAM part = 0;   // queued on the output, which owns it
  double left_length = 0;    // the item being left: its length, told when the join is heard
  std::string left_entry;
  bool refused = false;      // this entry could not be queued behind this item: not again
};

Prepared& State() {
  static Prepared prepared;
  return prepared;
}

// The item being heard can be followed without a gap: a local file through the one tempo
// processor that can take parts, with a known length.
bool CanFollow(const PlayerState& p, effects::TempoProcessor* tp) {
  return p.output && !p.live && p.kind == MediaKind::Audio && tp->IsActive() &&
         tp->AlgorithmId() == 0 && tp->GetLengthSeconds() > 0;
}

// The entry the end of the current item would start playing, or -1 when the end stops or only
// loads the next item paused.
int WantedNext(const Prepared& prepared) {
  const Playlist& pl = ThePlaylist();
  if (!pl.HasCurrent() || NextTrackParamAtEnd() != 0) return -1;
  const PlaybackSettings& s = Settings();
  const int count = static_cast<int>(pl.entries.size());
  // A shuffled pick is made once; it stays the next item while it is still in its place.
  if (s.Shuffle && s.RepeatMode != 1 && count >= 2 && prepared.index >= 0 &&
      prepared.index < count && prepared.index != pl.current &&
      pl.entries[prepared.index] == prepared.entry) {
    return prepared.index;
  }
  return NextIndexAtEnd();
}

// Takes the queued item back from the output; false when reading has already gone into it.
bool TakeBack(Prepared& prepared) {
  if (prepared.part && !audio::TempoQueueNext(Player().output, 0)) return false;
  prepared = {};
  return true;
}

void Queue(int index) {
  Prepared& prepared = State();
  const PlayerState& p = Player();
  const Playlist& pl = ThePlaylist();
  const std::string& entry = pl.entries[index];
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  Prepared next;
  next.index = index;
  next.entry = entry;
  next.left_entry = pl.entries[pl.current];
  next.left_length = tp->GetLengthSeconds();
  next.refused = true;  // until it is queued
  if (PlaysAsAudio(entry)) {
    int error = audio::ERROR_OK;
    const audio::HSTREAM part = CreateLocalSource(entry, &error);
    const audio::QWORD bytes = part ? audio::ChannelGetLength(part, audio::POS_BYTE) : 0;
    const double length = part && bytes != static_cast<audio::QWORD>(-1)
                              ? audio::ChannelBytes2Seconds(part, bytes)
                              : 0;
    // An item with a remembered position starts there: its own open does that.
    if (part && length > 0 && ResumePositionFor(entry, length) <= 0 &&
        audio::TempoQueueNext(p.output, part)) {
      next.part = part;
      next.refused = false;
    } else if (part) {
      audio::StreamFree(part);
    }
  }
  prepared = std::move(next);
}

}  // namespace

void PrepareNextItem() {
  Prepared& prepared = State();
  const PlayerState& p = Player();
  const Playlist& pl = ThePlaylist();
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  if (pl.busy || !CanFollow(p, tp)) return;
  const int wanted = WantedNext(prepared);
  const bool same = wanted >= 0 && wanted == prepared.index &&
                    pl.entries[wanted] == prepared.entry &&
                    prepared.left_entry == pl.entries[pl.current];
  if (same) return;  // queued already, or refused for this item
  if (prepared.index >= 0 && !TakeBack(prepared)) return;  // too late: it plays next
  if (wanted < 0) return;
  if (tp->GetLengthSeconds() - tp->GetPositionSeconds() > kPrepareSeconds) return;
  Queue(wanted);
}

void ForgetPreparedItem() { State() = {}; }

void OnPartHeard(audio::HSTREAM part) {
  Prepared& prepared = State();
  PlayerState& p = Player();
  if (part == 0 || part != prepared.part || !p.output) return;  // an output released since
  Playlist& pl = ThePlaylist();
  Prepared joined = std::move(prepared);
  prepared = {};
  // The list may have changed since: the entry is looked for where it was, then anywhere.
  int index = joined.index;
  if (index >= static_cast<int>(pl.entries.size()) || pl.entries[index] != joined.entry) {
    index = -1;
    for (int i = 0; i < static_cast<int>(pl.entries.size()); ++i) {
      if (pl.entries[i] == joined.entry) {
        index = i;
        break;
      }
    }
  }
  if (index < 0) {
    LogWrite("PLAY", "Gapless: " + joined.entry + " plays on after leaving the playlist");
  }
  SaveItemPositionAt(joined.left_entry, joined.left_length, joined.left_length);
  ContinueIntoItem(index, part, {ItemEvent::Kind::PlayedToEnd, joined.left_entry,
                                 joined.left_length, joined.left_length});
  PrepareNextItem();
}

}  // namespace playback

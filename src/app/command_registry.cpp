// The command registry: joining the subsystems' rows, finding a row, checking its preconditions
// and running its handler.
#include "command_registry.h"

#include <algorithm>

#include "app_commands.h"
#include "bookmarks_commands.h"
#include "effect_commands.h"
#include "loudness_commands.h"
#include "silence_commands.h"
#include "player.h"
#include "playback_commands.h"
#include "playlist.h"
#include "podcast_commands.h"
#include "preset_commands.h"
#include "radio_commands.h"
#include "speech.h"
#include "tr.h"
#include "video_commands.h"
#include "youtube_commands.h"

namespace app {

namespace {

ui::CommandRows JoinRows() {
  ui::CommandRows all;
  // Rows are appended in this order. FindCommand returns the first row whose range holds an id, so
  // when ranges overlap, the subsystem listed earlier wins.
  for (ui::CommandRows part :
       {AppCommands(), playback::PlaybackCommands(), effects::EffectCommands(),
        bookmarks::BookmarkCommands(), presets::PresetCommands(), loudness::LoudnessCommands(),
        silence::SilenceCommands(), radio::RadioCommands(), podcasts::PodcastCommands(),
        video::VideoCommands(), youtube::YouTubeCommands()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A function-local static, made on first use. It holds copies of the contexts, so they outlive the
// caller's.
std::deque<ui::CommandContext>& Waiting() {
  static std::deque<ui::CommandContext> waiting;
  return waiting;
}

// The reason a row cannot run now, or null when it can.
const char* RefusalReason(const ui::CommandRow& row) {
  // The checks run in this order and only the first failure is reported. For example, a row with
  // kNeedsVideo and kNeedsMedia, run while audio plays, speaks "No video playing".
  const playback::PlayerState& p = playback::Player();
  if ((row.flags & ui::kNeedsVideoArea) && !p.video_shown) return "No video playing";
  if ((row.flags & ui::kNeedsVideo) && p.kind != playback::MediaKind::Video) return "No video playing";
  if ((row.flags & ui::kNeedsMedia) && !playback::HasMedia()) return "Nothing playing";
  return nullptr;
}

}  // namespace

const ui::CommandRows& CommandTable() {
  // Built once on the first call and shared afterwards, so pointers returned by FindCommand stay
  // valid for the program's life.
  static const ui::CommandRows table = JoinRows();
  return table;
}

const ui::CommandRow* FindCommand(int id) {
  const ui::CommandRows& table = CommandTable();
  // A linear search with inclusive bounds: a row with first 10 and last 12 matches ids 10, 11 and
  // 12.
  auto it = std::find_if(table.begin(), table.end(),
                         [id](const ui::CommandRow& r) { return id >= r.first && id <= r.last; });
  return it == table.end() ? nullptr : &*it;
}

CommandOutcome DispatchCommand(const ui::CommandContext& context) {
  const ui::CommandRow* row = FindCommand(context.id);
  if (!row) {
    Speak(Tr("This feature is not available yet."));
    return CommandOutcome::NotAvailable;
  }
  // The busy test comes before the precondition test, so a queued command has its preconditions
  // checked only when it is dispatched again later.
  if (playback::ThePlaylist().busy && !(row->flags & ui::kWhileBusy)) {
    Waiting().push_back(context);
    return CommandOutcome::Waiting;
  }
  if (const char* reason = RefusalReason(*row)) {
    Speak(Tr(reason));
    return CommandOutcome::Refused;
  }
  row->handler(context);
  return CommandOutcome::Ran;
}

bool RunWaitingCommands() {
  bool ran = false;
  // Busy is tested on every pass, because a command that starts an item stops the draining and
  // leaves the rest queued. Each entry is popped before its dispatch, since dispatching may push
  // onto this same queue.
  while (!Waiting().empty() && !playback::ThePlaylist().busy) {
    ui::CommandContext next = Waiting().front();
    Waiting().pop_front();
    DispatchCommand(next);
    ran = true;
  }
  return ran;
}

// Only the queue is cleared; the command table stays built.
void ResetCommandRegistryForTesting() { Waiting().clear(); }

}  // namespace app

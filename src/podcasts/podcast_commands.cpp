// The podcasts subsystem's command rows.
#include "podcast_commands.h"

#include "commands.h"
#include "podcasts_dialogs.h"

namespace podcasts {

namespace {

void ShowPodcasts(const ui::CommandContext& c) { PodcastsDialog(c.parent); }

}  // namespace

ui::CommandRows PodcastCommands() {
  return {
      {cmd::kPodcasts, cmd::kPodcasts, ShowPodcasts},
  };
}

}  // namespace podcasts

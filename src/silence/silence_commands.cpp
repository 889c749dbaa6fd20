// Ctrl+Shift+K: skipping silence on or off; Ctrl+Shift+G: the time it saved in the file heard.
#include "silence_commands.h"

#include "commands.h"
#include "silence_skip.h"

namespace silence {

namespace {

void Toggle(const ui::CommandContext&) { ToggleSkipSilence(); }
void Saved(const ui::CommandContext&) { SpeakTimeSaved(); }

}  // namespace

ui::CommandRows SilenceCommands() {
  return {{cmd::kSkipSilence, cmd::kSkipSilence, Toggle, ui::kWhileBusy},
          {cmd::kSilenceSaved, cmd::kSilenceSaved, Saved, ui::kNeedsMedia}};
}

}  // namespace silence

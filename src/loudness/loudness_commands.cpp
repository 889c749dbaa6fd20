// Ctrl+Shift+L: loudness levelling on or off.
#include "loudness_commands.h"

#include "commands.h"
#include "leveller.h"

namespace loudness {

namespace {

void Toggle(const ui::CommandContext&) { ToggleLevelling(); }

}  // namespace

ui::CommandRows LoudnessCommands() { return {{cmd::kLoudness, cmd::kLoudness, Toggle, ui::kWhileBusy}}; }

}  // namespace loudness

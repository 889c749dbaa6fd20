// P opens the preset menu; 7000.. load, 7100.. delete, 7200 saves (also when posted).
#include "preset_commands.h"

#include "commands.h"
#include "presets_dialog.h"

namespace presets {

namespace {

void Menu(const ui::CommandContext& c) { ShowPresetMenu(c.parent); }
void Chosen(const ui::CommandContext& c) { RunPresetCommand(c.id, c.parent); }

}  // namespace

ui::CommandRows PresetCommands() {
  return {
      {cmd::kPresetMenu, cmd::kPresetMenu, Menu},
      {cmd::kPresetLoadFirst, cmd::kPresetSave, Chosen},
  };
}

}  // namespace presets

// The radio subsystem's command rows.
#include "radio_commands.h"

#include "commands.h"
#include "favorites.h"
#include "radio_dialogs.h"
#include "speech.h"
#include "tr.h"

namespace radio {

namespace {

void ShowRadio(const ui::CommandContext& c) { RadioDialog(c.parent); }

// The current playlist entry, when it is a stream not yet among the favorites, goes to the Add
// Radio Station dialog; the user names it there.
void AddStreamToFavorites(const ui::CommandContext& c) {
  const CurrentStream stream = CurrentStreamForFavorites();
  if (stream.refusal) {
    Speak(Tr(stream.refusal));
    return;
  }
  if (AddStationDialog(c.parent, stream.url)) Speak(Tr("Station added"));
}

}  // namespace

ui::CommandRows RadioCommands() {
  return {
      {cmd::kRadio, cmd::kRadio, ShowRadio},
      {cmd::kAddStreamToFavorites, cmd::kAddStreamToFavorites, AddStreamToFavorites},
  };
}

}  // namespace radio

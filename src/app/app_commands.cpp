// The application's command rows.
#include "app_commands.h"

#include <sys/stat.h>

#include <wx/toplevel.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "commands.h"
#include "settings_file.h"
#include "tr.h"

namespace app {

namespace {

// Close(true) forces the close, so the window's close handler cannot veto it; a context without a
// parent does nothing.
void Exit(const ui::CommandContext& c) {
  if (c.parent) c.parent->Close(true);
}

void Readme(const ui::CommandContext& c) { OpenReadme(c.parent); }

// Works only when the context's parent is a top-level window. Show comes before Iconize(false) so
// a hidden window is on screen again before it is restored and raised.
void RestoreFromTray(const ui::CommandContext& c) {
  auto* window = dynamic_cast<wxTopLevelWindow*>(c.parent);
  if (!window) return;
  window->Show();
  window->Iconize(false);
  window->Raise();
}

}  // namespace

// Each row's first and last id are equal, so it matches one id. kWhileBusy lets all four run while
// the playlist is starting an item instead of waiting. Both exit ids share one handler.
ui::CommandRows AppCommands() {
  return {
      {cmd::kExit, cmd::kExit, Exit, ui::kWhileBusy},
      {cmd::kTrayExit, cmd::kTrayExit, Exit, ui::kWhileBusy},
      {cmd::kReadme, cmd::kReadme, Readme, ui::kWhileBusy},
      {cmd::kTrayRestore, cmd::kTrayRestore, RestoreFromTray, ui::kWhileBusy},
  };
}

void OpenReadme(wxWindow* parent) {
  std::string path = ExecutableDir() + "/docs/readme.txt";
  struct stat st;
  // The && chain stops at the first failure, so no viewer is launched for a missing path or a
  // folder; either failure shows the box.
  bool opened = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                wxLaunchDefaultApplication(wxString::FromUTF8(path));
  if (!opened) {
    wxMessageBox(wxString::FromUTF8(Tr("Could not open readme.txt. Make sure the docs folder is present "
                                       "beside the sonderlane program.")),
                 wxString::FromUTF8(Tr("Readme")), wxOK | wxICON_WARNING, parent);
  }
}

}  // namespace app

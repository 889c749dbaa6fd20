// The Help menu's "Clear YouTube cache...": the cache's size asked about, then emptied and the
// number of files removed shown.
#include <cstdio>

#include "dialog_buttons.h"
#include "shell.h"
#include "tr.h"
#include "youtube_cache.h"
#include "youtube_cache_command.h"

namespace youtube {

namespace {

ui::YesNoQuestion& Question() {
  static ui::YesNoQuestion question;
  return question;
}

}  // namespace

void ClearYouTubeCacheCommand(wxWindow* parent) {
  char size[64];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(YouTubeCacheSize()) / 1048576.0);
  const std::string caption = Tr("Clear YouTube cache");
  if (!ui::AskYesNo(Question(), parent, Tr("Clear all cached YouTube audio?") + "\n\n" + size, caption)) {
    return;
  }
  const int removed = ClearYouTubeCache();
  // The translation keeps its one %d.
  char text[256];
  std::snprintf(text, sizeof text, Tr("Removed %d cached files.").c_str(), removed);
  if (shell::MainWindow* main = shell::Main()) main->ShowMessage(text, caption, shell::Icon::Information);
}

void SetClearCacheQuestionForTesting(ui::YesNoQuestion ask) { Question() = std::move(ask); }

}  // namespace youtube

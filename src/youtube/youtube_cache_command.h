// The Help menu's "Clear YouTube cache..." (command 119). UI thread only.
#pragma once

#include "dialog_buttons.h"

namespace youtube {

// Asks "Clear all cached YouTube audio?" with the cache's size in MB; on Yes empties the cache and
// shows how many files were removed.
void ClearYouTubeCacheCommand(wxWindow* parent);
// Tests: answers the question in place of the message box.
void SetClearCacheQuestionForTesting(ui::YesNoQuestion ask);

}  // namespace youtube

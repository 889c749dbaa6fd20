// The text viewer: a dialog with a caption and one read-only multi-line text (a diagnostic
// report, a description), the whole text selected and focused so a screen reader reads it at
// once and it can be copied. Enter or Escape closes it. UI thread only.
#pragma once

#include <string>

class wxDialog;
class wxWindow;

namespace ui {

enum : int {
  kTextViewerDialogId = 910,
  kTextViewerTextId = 911,
};

// Shows `text` modally over `parent`, titled `caption` (both already in the user's language).
void ShowTextViewer(wxWindow* parent, const std::string& caption, const std::string& text);

// The dialog built but not shown, for tests; the caller destroys it.
wxDialog* MakeTextViewer(wxWindow* parent, const std::string& caption, const std::string& text);

}  // namespace ui

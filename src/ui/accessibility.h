// What screen readers need from the dialogs beyond their texts: every edit box, list and choice
// named by its caption, and the access key of a caption ("Enter &time") moving the focus to its
// control, as on every other desktop. UI thread only.
#pragma once

class wxMenuItem;
class wxString;
class wxWindow;

namespace ui {

// For a dialog: presents it to screen readers as a dialog (wx makes it a plain window). Then
// links every static text of `window` (panels and notebook pages included) to the control that
// follows it in the window's order, when that control takes the focus and is not a button: the
// control's accessible name becomes the caption (without the access-key mark) and the caption's
// access key focuses the control. Call after the dialog's controls exist (after TranslateDialog,
// so the linked texts are the translated ones).
void LinkLabels(wxWindow* window);

// Names `control` for screen readers when no caption stands before it (a dialog's only list).
void SetAccessibleName(wxWindow* control, const wxString& name);

// Shows `key` (WXK_LEFT, WXK_RIGHT, WXK_UP, WXK_DOWN) as the shortcut of a menu item, to the eye
// and to screen readers. GTK refuses a bare arrow key as a menu shortcut, so the window handles
// the key itself and the item only shows it.
void ShowMenuShortcut(wxMenuItem* item, int key);

// Presents `panel` to screen readers as the window's status bar, so their "read the status bar"
// command finds the texts inside it; its labels are presented by their texts alone, each once.
void MarkAsStatusBar(wxWindow* panel);

}  // namespace ui

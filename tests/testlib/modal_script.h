// Test support for wx dialogs under Xvfb: letting events run until a condition holds, and
// running a script of real key presses (XTest, through wxUIActionSimulator) inside a dialog's
// modal loop, as a user's keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <wx/clipbrd.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

namespace testsupport {

// Lets wx handle events until `done` holds; false after `ms`.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    wxTheApp->Yield(true);
    if (done()) return true;
    wxMilliSleep(5);
  }
  return done();
}

// Shows `dialog` modally and runs `script` inside its loop once the dialog is on screen with the
// keyboard; returns ShowModal's result. A script that leaves the dialog open is ended after 30 s
// with wxID_ABORT instead of hanging the test.
inline int RunModal(wxDialog* dialog, std::function<void()> script) {
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
    if (dialog->IsModal()) dialog->EndModal(wxID_ABORT);
  });
  guard.StartOnce(30000);
  dialog->CallAfter([dialog, script] {
    // Without a window manager the X keyboard follows the pointer: it is put over the dialog.
    PumpUntil([dialog] { return dialog->IsShownOnScreen(); });
    wxUIActionSimulator().MouseMove(dialog->GetScreenRect().GetBottomRight() - wxPoint(4, 4));
    PumpUntil([] { return wxWindow::FindFocus() != nullptr; }, 200);
    script();
  });
  return dialog->ShowModal();
}

inline void SetClipboardText(const wxString& text) {
  wxClipboardLocker locker;
  ASSERT_FALSE(!locker);
  wxTheClipboard->SetData(new wxTextDataObject(text));
}

}  // namespace testsupport

// Test support for the dialogs on real wx windows under Xvfb: the fixture they share (the audio
// engine on the no-sound device, a real library database file, a main window that records what
// is spoken and hands posted tasks to wx's loop), reading lists and captions, and running a
// script inside a dialog opened from another. Header only; for the wx test programs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <wx/uiaction.h>
#include <wx/wx.h>

#include "audio.h"
#include "engine.h"
#include "library_db.h"
#include "media.h"
#include "modal_script.h"
#include "playback_reset.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tr.h"

namespace testsupport {

inline std::string Utf8(const wxString& text) { return text.utf8_string(); }

inline std::vector<std::string> Lines(wxListBox* list) {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(Utf8(list->GetString(i)));
  return lines;
}

// The child created right before `control`: the label it takes as its accessible name.
inline wxStaticText* LabelBefore(wxWindow* control) {
  wxWindow* before = nullptr;
  for (wxWindow* child : control->GetParent()->GetChildren()) {
    if (child == control) break;
    before = child;
  }
  return dynamic_cast<wxStaticText*>(before);
}

// A window's id and a text expected of it.
struct IdText {
  int id;
  const char* text;
};

// Each control of `dialog` has the caption `text`, made right before it (its accessible name).
inline void ExpectCaptions(wxWindow* dialog, std::initializer_list<IdText> captions) {
  for (const IdText& c : captions) {
    wxWindow* control = dialog->FindWindow(c.id);
    ASSERT_NE(control, nullptr) << c.text;
    ASSERT_NE(LabelBefore(control), nullptr) << c.text;
    EXPECT_EQ(Utf8(LabelBefore(control)->GetLabel()), c.text);
  }
}

// Each window of `dialog` (a button, a hint) shows `text`.
inline void ExpectLabels(wxWindow* dialog, std::initializer_list<IdText> labels) {
  for (const IdText& l : labels) {
    ASSERT_NE(dialog->FindWindow(l.id), nullptr) << l.text;
    EXPECT_EQ(Utf8(dialog->FindWindow(l.id)->GetLabel()), l.text);
  }
}

template <typename T>
T* Find(wxWindow* dialog, int id) {
  return dynamic_cast<T*>(dialog->FindWindow(id));
}

// Puts the pointer over `window` (without a window manager the keyboard follows it) and waits
// until the focus is inside it.
inline void KeyboardTo(wxWindow* window) {
  PumpUntil([window] { return window->IsShownOnScreen(); });
  wxUIActionSimulator().MouseMove(window->GetScreenRect().GetBottomRight() - wxPoint(4, 4));
  PumpUntil(
      [window] {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
          if (w == window) return true;
        }
        return false;
      },
      500);
}

// Runs `script` inside the next modal dialog that opens over `owner` (with the window id `id`,
// when one is given), in that dialog's own loop, once it has the keyboard.
inline void OnNextModal(wxDialog* owner, std::function<void(wxDialog*)> script, int id = wxID_ANY) {
  auto* timer = new wxTimer;
  timer->Bind(wxEVT_TIMER, [timer, owner, script, id](wxTimerEvent&) {
    wxDialog* inner = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<wxDialog*>(w);
          d && d != owner && d->IsModal() && (id == wxID_ANY || d->GetId() == id))
        inner = d;
    }
    if (!inner) return;
    timer->Stop();
    KeyboardTo(inner);
    script(inner);
    wxTheApp->CallAfter([timer] { delete timer; });  // not while its handler runs
  });
  timer->Start(20);
}

// A main window that hands posted tasks to wx's loop, as the program's window does, so a worker's
// result reaches a dialog while it runs modally.
class DialogShell : public RecordingShell {
 public:
  void PostTask(shell::UiTask task) override {
    auto shared = std::make_shared<shell::UiTask>(std::move(task));
    wxTheApp->CallAfter([shared] { (*shared)(); });
  }
};

// The fixture of a dialog test: OpenPlayer in SetUp, the rest undone after each test.
class DialogTest : public ::testing::Test {
 protected:
  // The audio engine on the no-sound device and the library database in the test's folder with
  // the table groups the dialog needs.
  void OpenPlayer(std::vector<librarydb::TableGroup> groups) {
    LoadTranslationTables();
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    ASSERT_TRUE(Library().Open(dir_.file("Sonderlane.db"), std::move(groups)));
  }
  void TearDown() override {
    // What the test left queued (a finished script's timer waiting to be deleted, a worker's
    // result) runs now, while what it refers to still exists, and nothing is left at exit.
    wxTheApp->ProcessPendingEvents();
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    Library().Close();
    SetLanguage("en");
  }

  std::string LastSpoken() { return shell_.spoken.empty() ? "" : shell_.spoken.back(); }
  // Waits until `text` is the last thing said.
  bool Said(const std::string& text, int ms = 5000) {
    return PumpUntil([&] { return LastSpoken() == text; }, ms);
  }
  // Whether `text` was said since the list was last cleared.
  bool WasSaid(const std::string& text) {
    for (const std::string& s : shell_.spoken) {
      if (s == text) return true;
    }
    return false;
  }
  // The entry playing (loaded with an output stream), or empty.
  static std::string Playing() {
    const playback::Playlist& pl = playback::ThePlaylist();
    return pl.HasCurrent() && playback::Player().output ? pl.entries[pl.current] : std::string();
  }

  TempDir dir_;
  DialogShell shell_;
};

}  // namespace testsupport

// The Playlist Manager and the Open URL box on real wx windows under Xvfb. Keys are real X key
// presses (XTest) sent while the dialog runs modally, as a user's keyboard would send them.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "app_settings.h"
#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "list_caret.h"
#include "media.h"
#include "modal_script.h"
#include "playback_dialogs.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tr.h"

using testsupport::PumpUntil;
using testsupport::RunModal;
using testsupport::SetClipboardText;

namespace {

// Turns a wx string into UTF-8 so gtest can compare and print it as std::string.
std::string Utf8(const wxString& text) { return text.utf8_string(); }

// Seven files are made once per suite. SetUp loads a..e and plays index 1, so every test starts
// with "a.wav b.wav* c.wav d.wav e.wav". x and y are kept for clipboard pastes.
class PlaylistDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadTranslationTables();
    dir_ = new testsupport::TempDir;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "x.wav", "y.wav"}) {
      ASSERT_TRUE(testsupport::MakeSine(dir_->file(name), 440, 2.0, 8000, 1, "-c:a pcm_s16le"));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    app::ResetSettings();
    playback::ResetSettings();
    effects::ResetSettings();
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    std::vector<std::string> entries;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) entries.push_back(F(name));
    playback::ReplacePlaylist(entries);
    playback::PlayItem(1, true);
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    SetLanguage("en");
  }
  static std::string F(const char* name) { return dir_->file(name); }
  // The entries as file names, the current one marked with '*'.
  static std::string Names() {
    const playback::Playlist& pl = playback::ThePlaylist();
    std::string out;
    for (size_t i = 0; i < pl.entries.size(); ++i) {
      if (!out.empty()) out += ' ';
      out += playback::FileNameOf(pl.entries[i]);
      if (static_cast<int>(i) == pl.current) out += '*';
    }
    return out;
  }
  static std::vector<int> Selected(wxListBox* list) {
    wxArrayInt selected;
    list->GetSelections(selected);
    return {selected.begin(), selected.end()};
  }
  // Returns the newest text the recording shell spoke, or "" if it spoke nothing. shell_ is a
  // per-test member, so each test starts with an empty record.
  std::string LastSpoken() { return shell_.spoken.empty() ? "" : shell_.spoken.back(); }

  static testsupport::TempDir* dir_;
  testsupport::RecordingShell shell_;
};
testsupport::TempDir* PlaylistDialogsTest::dir_ = nullptr;

TEST_F(PlaylistDialogsTest, ManagerShowsTheEntriesWithTheCurrentOneSelected) {
  wxDialog* dialog = playback::MakePlaylistManagerDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), playback::kPlaylistDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Playlist Manager");
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(playback::kPlaylistListId));
  ASSERT_NE(list, nullptr);
  // wxLB_EXTENDED lets the list hold a multi-line selection, which Ctrl+A relies on.
  EXPECT_TRUE(list->HasFlag(wxLB_EXTENDED));
  ASSERT_EQ(list->GetCount(), 5u);
  EXPECT_EQ(Utf8(list->GetString(0)), "1. a.wav");
  EXPECT_EQ(Utf8(list->GetString(4)), "5. e.wav");
  // The current entry, b, is both the only selected line and the caret.
  EXPECT_EQ(Selected(list), std::vector<int>{1});
  EXPECT_EQ(ui::ListCaret(list), 1);
  auto* save = dynamic_cast<wxButton*>(dialog->FindWindow(playback::kPlaylistSaveId));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(Utf8(save->GetLabel()), "&Save...");
  bool hint = false;
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      hint = hint || Utf8(text->GetLabel()) ==
                         "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  "
                         "Esc: Close";
    }
  }
  EXPECT_TRUE(hint);
  dialog->Destroy();

  SetLanguage("fr");
  dialog = playback::MakePlaylistManagerDialog(nullptr);
  EXPECT_EQ(Utf8(dialog->GetTitle()), Tr("Playlist Manager"));
  EXPECT_EQ(Utf8(dialog->FindWindow(playback::kPlaylistSaveId)->GetLabel()), Tr("&Save..."));
  dialog->Destroy();
}

TEST_F(PlaylistDialogsTest, KeysDeleteMoveAndPlay) {
  wxDialog* dialog = playback::MakePlaylistManagerDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(playback::kPlaylistListId));
  // The script runs while the dialog is modal. Each PumpUntil waits until the key has been
  // handled, so the checks after it do not race the X event queue.
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    // Down to c, Delete: "1 removed", the line after it (d) is selected.
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return ui::ListCaret(list) == 2; })) << "Down did not reach the list";
    // Deleting c at index 2 moves d up to index 2, which becomes the selection. b stays current.
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 4; }));
    EXPECT_EQ(Names(), "a.wav b.wav* d.wav e.wav");
    EXPECT_EQ(LastSpoken(), "1 removed");
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    // Alt+Up moves d above b; the current entry (b) follows.
    keys.Char(WXK_UP, wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return Utf8(list->GetString(1)) == "2. d.wav"; }));
    EXPECT_EQ(Names(), "a.wav d.wav b.wav* e.wav");
    EXPECT_EQ(Selected(list), std::vector<int>{1});
    // Alt+Down twice moves it to the end; a third time does nothing.
    for (int i = 0; i < 3; ++i) keys.Char(WXK_DOWN, wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return Utf8(list->GetString(3)) == "4. d.wav"; }));
    // PumpUntil with a predicate that is never true just pumps events for the given number of
    // milliseconds.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Names(), "a.wav b.wav* e.wav d.wav");
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    // Enter plays the caret line and closes the box.
    keys.Char(WXK_RETURN);
  });
  EXPECT_EQ(result, wxID_OK);
  // Enter played the caret line, d at index 3, so d is now the current entry.
  EXPECT_EQ(Names(), "a.wav b.wav e.wav d.wav*");
  EXPECT_TRUE(playback::Player().output);
  dialog->Destroy();
}

TEST_F(PlaylistDialogsTest, CtrlVPastesAfterTheCaretAndEscapeCloses) {
  // The third clipboard line names a file that does not exist and is dropped, which is why two
  // files are pasted.
  SetClipboardText(wxString::FromUTF8(F("x.wav") + "\n" + F("y.wav") + "\n/no/such/file.mp3\n"));
  // Setting current to d before the dialog is built puts both the selection and the caret on d at
  // index 3.
  playback::ThePlaylist().current = 3;
  wxDialog* dialog = playback::MakePlaylistManagerDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(playback::kPlaylistListId));
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    keys.Char(WXK_UP);  // the caret goes from d (the current line) to c
    ASSERT_TRUE(PumpUntil([&] { return ui::ListCaret(list) == 2; }));
    keys.Char('V', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 7; }));
    // The paste goes after the caret line c: x takes index 3 and y index 4. d moves to index 5 and
    // stays current, and the first pasted line becomes the selection.
    EXPECT_EQ(Names(), "a.wav b.wav c.wav x.wav y.wav d.wav* e.wav");
    EXPECT_EQ(LastSpoken(), "2 files pasted");
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    // Copied files (a file manager's copy): a folder is scanned, unsupported files are skipped.
    testsupport::TempDir copied;
    ASSERT_TRUE(testsupport::MakeSine(copied.file("z.wav"), 440, 0.5, 8000, 1, "-c:a pcm_s16le"));
    testsupport::WriteFileBytes(copied.file("notes.txt"), "text");
    {
      // The locker keeps the clipboard open while the data is set; SetData hands the
      // wxFileDataObject over to the clipboard.
      wxClipboardLocker locker;
      auto* files = new wxFileDataObject;
      files->AddFile(wxString::FromUTF8(copied.path().string()));
      files->AddFile(wxString::FromUTF8(copied.file("notes.txt")));
      wxTheClipboard->SetData(files);
    }
    keys.Char('V', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 8; }));
    // The caret is still on x at index 3, so z from the folder is inserted at index 4. notes.txt
    // is skipped, which gives "1 files pasted", and d moves to index 6.
    EXPECT_EQ(Names(), "a.wav b.wav c.wav x.wav z.wav y.wav d.wav* e.wav");
    EXPECT_EQ(LastSpoken(), "1 files pasted");
    // Ctrl+A selects every line; Escape closes without playing.
    keys.Char('A', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return Selected(list).size() == 8; }));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  // Escape keeps everything the dialog changed: d, now at index 6, is still the current entry.
  EXPECT_EQ(playback::ThePlaylist().current, 6);
  dialog->Destroy();
}

TEST_F(PlaylistDialogsTest, ManagerFollowsTheCurrentEntry) {
  wxDialog* dialog = playback::MakePlaylistManagerDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(playback::kPlaylistListId));
  // Shown without a modal loop, so PlayItem can be called directly while the box is open.
  dialog->Show();
  playback::PlayItem(3, true);
  EXPECT_TRUE(PumpUntil([&] { return Selected(list) == std::vector<int>{3}; }));
  // With PlaylistFollow off, playing item 4 must leave the selection on 3. The 100 ms pump gives
  // any update time to arrive before the check.
  playback::Settings().PlaylistFollow = false;
  playback::PlayItem(4, true);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Selected(list), std::vector<int>{3});
  dialog->Destroy();
  playback::PlayItem(0, true);  // the closed box is no longer told
  // Pumping after Destroy lets any update for item 0 be delivered while no box exists.
  PumpUntil([] { return false; }, 50);
}

TEST_F(PlaylistDialogsTest, OpenUrlTakesACopiedAddressAndPlaysWhatTheBoxHolds) {
  SetClipboardText("HTTP://127.0.0.1:9/copied");
  wxDialog* dialog = playback::MakeOpenUrlDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), playback::kOpenUrlDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Open URL");
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(playback::kOpenUrlEditId));
  ASSERT_NE(edit, nullptr);
  // The copied address is taken as it is, with its upper-case scheme, and the whole text is
  // selected.
  EXPECT_EQ(Utf8(edit->GetValue()), "HTTP://127.0.0.1:9/copied");
  long from = -1, to = -1;
  edit->GetSelection(&from, &to);
  EXPECT_EQ(to - from, edit->GetLastPosition());
  // The leading spaces and the trailing space and newline are trimmed, and the playlist is
  // replaced by that one address.
  edit->SetValue("  http://127.0.0.1:9/typed \n");
  playback::AcceptOpenUrl(dialog);
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{"http://127.0.0.1:9/typed"});
  dialog->Destroy();

  SetClipboardText("just some words");
  dialog = playback::MakeOpenUrlDialog(nullptr);
  edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(playback::kOpenUrlEditId));
  // Clipboard text that is not an address leaves the box empty.
  EXPECT_TRUE(edit->GetValue().empty());
  playback::AcceptOpenUrl(dialog);  // an empty box changes nothing
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{"http://127.0.0.1:9/typed"});
  dialog->Destroy();
}

}  // namespace

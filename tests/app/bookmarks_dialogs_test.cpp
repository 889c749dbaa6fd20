// The Bookmarks and Song History dialogs on real wx windows under Xvfb, over a real database
// file and real WAV files on the no-sound device. Keys are real X key presses (XTest) sent while
// the dialog runs modally.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/clipbrd.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "app_settings.h"
#include "audio.h"
#include "bookmark_table.h"
#include "dialog_test.h"
#include "effect_settings.h"
#include "engine.h"
#include "library_db.h"
#include "list_caret.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "bookmarks_dialogs.h"
#include "settings_file.h"
#include "song_history_table.h"
#include "tr.h"
#include "transport.h"

using testsupport::LabelBefore;
using testsupport::Lines;
using testsupport::PumpUntil;
using testsupport::RunModal;
using testsupport::SetClipboardText;
using testsupport::Utf8;

using namespace bookmarks;

namespace {

// Looks only at the dialog's direct children and compares the UTF-8 label exactly, so a static
// text nested inside another window is not found.
bool HasStaticText(wxDialog* dialog, const std::string& label) {
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child); text && Utf8(text->GetLabel()) == label) return true;
  }
  return false;
}

// Fixture shared by the tests below: one media folder per suite holding three 3-second WAV files,
// and, for each test, fresh settings, a player with the bookmark and song history tables, and a
// playlist of a.wav and b.wav with a.wav current.
class SchedulerDialogsTest : public testsupport::DialogTest {
 protected:
  static void SetUpTestSuite() {
    LoadTranslationTables();
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(media_->file("a.wav"), 440, 3.0, 8000, 1, "-c:a pcm_s16le"));
    // b.wav and c.wav are byte copies of a.wav, so the tests can tell the files apart only by
    // their names.
    for (const char* name : {"b.wav", "c.wav"}) std::filesystem::copy_file(media_->file("a.wav"), media_->file(name));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    // Every settings group is reset before the test's own settings file is named, so values
    // changed by an earlier test do not carry over.
    app::ResetSettings();
    playback::ResetSettings();
    effects::ResetSettings();
    SetSettingsFilePathForTesting(dir_.file("Sonderlane.ini"));
    OpenPlayer({BookmarkTableGroup(), SongHistoryTableGroup()});
    playback::ReplacePlaylist({F("a.wav"), F("b.wav")});
    playback::PlayItem(0, true);
  }
  void TearDown() override {
    // The yes/no hook is cleared before the base teardown, so a lambda that captures a finished
    // test's locals is never called again.
    SetYesNoQuestionForTesting({});
    DialogTest::TearDown();
  }
  static std::string F(const char* name) { return media_->file(name); }
  // Name of the current playlist entry, or empty when the playlist has no current item.
  static std::string Playing() {
    const playback::Playlist& pl = playback::ThePlaylist();
    return pl.HasCurrent() ? playback::FileNameOf(pl.entries[pl.current]) : std::string();
  }
  // Adds bookmarks oldest first, one second apart, so the list order (newest first) is known.
  static void AddBookmarks(const std::vector<std::pair<std::string, double>>& bookmarks) {
    // A static local, so the capture-free lambda below can reach it; it is reset on each call, so
    // three bookmarks get times 1000, 1001 and 1002, and the last one added is listed first.
    static int64_t now;
    now = 1000;
    Library().SetClockForTesting([] { return now++; });
    // ASSERT_GE here returns from this helper only, and the test body goes on after a failed add.
    for (const auto& [path, seconds] : bookmarks) ASSERT_GE(AddBookmark(path, seconds), 0);
    // The real clock is restored, so later bookmarks and song history entries get real times.
    Library().SetClockForTesting(nullptr);
  }

  static testsupport::TempDir* media_;
};
testsupport::TempDir* SchedulerDialogsTest::media_ = nullptr;

TEST_F(SchedulerDialogsTest, BookmarksShowsTheCurrentFileFirstAndAllAfterTheSwitch) {
  // The current file is a.wav; a bookmark naming it in other letter case is one of its own.
  std::string upper_a = media_->path().string() + "/A.WAV";
  // 3725.9 s is shown as 1:02:05 (3600 + 120 + 5) and 59.9 s as 0:59, so the list drops the
  // fraction instead of rounding it.
  AddBookmarks({{F("a.wav"), 59.9}, {F("b.wav"), 3600}, {upper_a, 3725.9}});
  wxDialog* dialog = MakeBookmarksDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), kBookmarksDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Bookmarks");
  EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(dialog->GetMinSize(), wxSize(300, 200));
  auto* show = dynamic_cast<wxChoice*>(dialog->FindWindow(kBookmarksShowId));
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId));
  ASSERT_NE(show, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(LabelBefore(show), nullptr);
  EXPECT_EQ(Utf8(LabelBefore(show)->GetLabel()), "&Show:");
  ASSERT_EQ(show->GetCount(), 2u);
  EXPECT_EQ(Utf8(show->GetString(0)), "Current file");
  EXPECT_EQ(Utf8(show->GetString(1)), "All bookmarks");
  EXPECT_EQ(show->GetSelection(), 0);
  // With "Current file" chosen, only a.wav's bookmarks are listed (the A.WAV one included), newest
  // first; b.wav's is left out.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"A.WAV @ 1:02:05", "a.wav @ 0:59"}));
  EXPECT_EQ(list->GetSelection(), 0);
  EXPECT_TRUE(HasStaticText(dialog, "Enter = jump, Delete = remove, Escape = close"));
  auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(Utf8(close->GetLabel()), "Close");

  // Shift+Tab from the list reaches the choice (the control before it); Down picks "All
  // bookmarks", which refills the list and gives it the focus back.
  int result = RunModal(dialog, [&] {
    // An ASSERT inside this lambda ends the lambda alone; the test goes on once the modal loop
    // ends.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list; })) << "the list has no focus";
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB, wxMOD_SHIFT);
    // wx does not see the focus inside a GTK combo box (FindFocus gives null): it left the list.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() != list; }));
    keys.Char(WXK_DOWN);
    // Three lines mean the choice's change refilled the list with every bookmark.
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 3; }));
    EXPECT_EQ(show->GetSelection(), 1);
    // b.wav's 3600 s is shown as 1:00:00, the hour field appearing once a time reaches one hour.
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"A.WAV @ 1:02:05", "b.wav @ 1:00:00", "a.wav @ 0:59"}));
    EXPECT_EQ(list->GetSelection(), 0);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list; }));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  // Escape closes without a jump: a.wav is still the current file.
  EXPECT_EQ(Playing(), "a.wav");
  dialog->Destroy();

  // With nothing current, "All bookmarks" is chosen from the start.
  playback::ReplacePlaylist({F("a.wav")});
  dialog = MakeBookmarksDialog(nullptr);
  EXPECT_EQ(dynamic_cast<wxChoice*>(dialog->FindWindow(kBookmarksShowId))->GetSelection(), 1);
  EXPECT_EQ(dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId))->GetCount(), 3u);
  dialog->Destroy();

  // In French every text is translated, the choice's lines included.
  SetLanguage("fr");
  dialog = MakeBookmarksDialog(nullptr);
  show = dynamic_cast<wxChoice*>(dialog->FindWindow(kBookmarksShowId));
  EXPECT_EQ(Utf8(dialog->GetTitle()), Tr("Bookmarks"));
  // Checks that the French table really translates this text, so the comparisons with Tr above
  // cannot pass on English text alone.
  EXPECT_NE(Tr("Bookmarks"), "Bookmarks");
  EXPECT_EQ(Utf8(LabelBefore(show)->GetLabel()), Tr("&Show:"));
  EXPECT_EQ(Utf8(show->GetString(0)), Tr("Current file"));
  EXPECT_EQ(Utf8(show->GetString(1)), Tr("All bookmarks"));
  EXPECT_EQ(Utf8(dialog->FindWindow(wxID_CANCEL)->GetLabel()), Tr("Close"));
  EXPECT_TRUE(HasStaticText(dialog, Tr("Enter = jump, Delete = remove, Escape = close")));
  dialog->Destroy();
}

TEST_F(SchedulerDialogsTest, DeleteRemovesTheLastLineThenTheOnlyLine) {
  AddBookmarks({{F("b.wav"), 1.0}, {F("a.wav"), 2.0}, {F("a.wav"), 1.0}});
  wxDialog* dialog = MakeBookmarksDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId));
  ASSERT_EQ(list->GetCount(), 2u);  // the current file's two
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 1; })) << "Down did not reach the list";
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1; }));
    EXPECT_EQ(Lines(list), std::vector<std::string>{"a.wav @ 0:01"});
    // After the last line is deleted, both the selection and the keyboard caret move up to the
    // line that is now last.
    EXPECT_EQ(list->GetSelection(), 0);
    EXPECT_EQ(ui::ListCaret(list), 0);
    EXPECT_EQ(LastSpoken(), "Bookmark removed");
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
    // The spoken list is cleared, so the check below sees only what the two keys after it produce.
    shell_.spoken.clear();
    keys.Char(WXK_DELETE);  // nothing left: nothing happens
    keys.Char(WXK_RETURN);  // no bookmark to jump to: the dialog stays
    // A predicate that is never true makes PumpUntil a plain 100 ms wait while events are handled.
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(shell_.spoken.empty());
    EXPECT_TRUE(dialog->IsModal());
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  std::vector<BookmarkRecord> left = ListBookmarks();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, F("b.wav"));
  dialog->Destroy();
}

TEST_F(SchedulerDialogsTest, EnterJumpsIntoThePlaylistOrReplacesItAndCloses) {
  // b.wav is in the playlist (named here in other letter case); c.wav is not.
  AddBookmarks({{F("c.wav"), 2.0}, {media_->path().string() + "/B.wav", 1.5}});
  playback::ReplacePlaylist({F("a.wav"), F("b.wav")});  // nothing current: every bookmark is shown
  wxDialog* dialog = MakeBookmarksDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId));
  ASSERT_EQ(Lines(list), (std::vector<std::string>{"B.wav @ 0:01", "c.wav @ 0:02"}));
  int result = RunModal(dialog, [&] { wxUIActionSimulator().Char(WXK_RETURN); });
  EXPECT_EQ(result, wxID_OK);
  // B.wav matches the playlist's b.wav despite the letter case, so the playlist is kept and
  // playback jumps into it; Playing gives the entry's spelling.
  EXPECT_EQ(playback::ThePlaylist().entries, (std::vector<std::string>{F("a.wav"), F("b.wav")}));
  EXPECT_EQ(Playing(), "b.wav");
  // The 0.3 s margin lets playback move a little past the bookmark before the position is read.
  EXPECT_NEAR(playback::GetPosition(), 1.5, 0.3);
  dialog->Destroy();

  dialog = MakeBookmarksDialog(nullptr);
  auto* show = dynamic_cast<wxChoice*>(dialog->FindWindow(kBookmarksShowId));
  // SetSelection sends no wxEVT_CHOICE, so the event is built and handled by hand to make the
  // dialog refill the list with every bookmark.
  show->SetSelection(1);
  wxCommandEvent changed(wxEVT_CHOICE, kBookmarksShowId);
  changed.SetEventObject(show);
  show->ProcessWindowEvent(changed);
  list = dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId));
  result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 1; }));
    keys.Char(WXK_RETURN);
  });
  EXPECT_EQ(result, wxID_OK);
  // c.wav is not in the playlist, so the playlist is replaced by that file alone.
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{F("c.wav")});
  EXPECT_EQ(Playing(), "c.wav");
  EXPECT_NEAR(playback::GetPosition(), 2.0, 0.3);
  dialog->Destroy();
}

TEST_F(SchedulerDialogsTest, DoubleClickJumps) {
  AddBookmarks({{F("b.wav"), 2.5}});
  playback::ReplacePlaylist({F("a.wav")});
  wxDialog* dialog = MakeBookmarksDialog(nullptr);
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kBookmarksListId));
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator mouse;
    // The point lies near the top left of the list's client area, on the only line.
    mouse.MouseMove(list->ClientToScreen(wxPoint(20, 8)));
    mouse.MouseDblClick();
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{F("b.wav")});
  EXPECT_NEAR(playback::GetPosition(), 2.5, 0.3);
  dialog->Destroy();
}

TEST_F(SchedulerDialogsTest, SongHistoryCopiesTheTitleAloneAndClearsAfterYes) {
  // The second title added is the newest, so "New Band - Second" is the first line.
  for (const char* title : {"Old Band - First", "New Band - Second"}) AddSongHistory(title);
  wxDialog* dialog = MakeSongHistoryDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), kSongHistoryDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Song History");
  EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(dialog->GetMinSize(), wxSize(300, 200));
  auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kSongHistoryListId));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(LabelBefore(list), nullptr);
  EXPECT_EQ(Utf8(LabelBefore(list)->GetLabel()), "Recent songs captured from stream metadata (Ctrl+C to copy):");
  EXPECT_EQ(Utf8(dialog->FindWindow(kSongHistoryCopyId)->GetLabel()), "&Copy");
  EXPECT_EQ(Utf8(dialog->FindWindow(kSongHistoryClearId)->GetLabel()), "C&lear");
  EXPECT_EQ(Utf8(dialog->FindWindow(wxID_CANCEL)->GetLabel()), "Close");
  std::vector<std::string> lines = Lines(list);
  ASSERT_EQ(lines.size(), 2u);
  // A line is the title, a tab and a fixed-width date and time stamp; only its leading digits and
  // its length are checked, since the stamp comes from the real clock.
  EXPECT_EQ(lines[0].rfind("New Band - Second\t20", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), std::string("New Band - Second\t2025-01-01 00:00:00").size());
  EXPECT_EQ(list->GetSelection(), 0);

  std::vector<std::pair<std::string, std::string>> asked;
  bool answer = false;
  // Stands in for the question box: it records each text and caption and returns `answer`, which
  // is false for the first Clear and true for the second.
  SetYesNoQuestionForTesting([&](wxWindow* owner, const std::string& text, const std::string& caption) {
    EXPECT_EQ(owner, dialog);
    asked.emplace_back(text, caption);
    return answer;
  });
  // Text set beforehand, so the copy check cannot pass on what an earlier test left on the
  // clipboard.
  SetClipboardText("something else");
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 1; })) << "Down did not reach the list";
    keys.Char('C', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return LastSpoken() == "Song copied"; }));
    {
      wxClipboardLocker locker;
      wxTextDataObject text;
      ASSERT_TRUE(wxTheClipboard->GetData(text));
      // Only the title is copied, without the tab and the time.
      EXPECT_EQ(Utf8(text.GetText()), "Old Band - First");
    }
    // Ctrl+C arrives as a control character, and the list does not treat it as a letter to search
    // for.
    EXPECT_EQ(list->GetSelection(), 1);  // the control character did not move the list
    // The Copy button (Alt+C) does the same for the first line.
    keys.Char(WXK_UP);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 0; }));
    shell_.spoken.clear();
    keys.Char('C', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return LastSpoken() == "Song copied"; })) << "Alt+C did not press Copy";
    {
      wxClipboardLocker locker;
      wxTextDataObject text;
      ASSERT_TRUE(wxTheClipboard->GetData(text));
      EXPECT_EQ(Utf8(text.GetText()), "New Band - Second");
    }
    // Clear (Alt+L), answered No, then Yes.
    keys.Char('L', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return asked.size() == 1; })) << "Alt+L did not press Clear";
    // Answering No leaves both lines in place.
    EXPECT_EQ(list->GetCount(), 2u);
    answer = true;
    keys.Char('L', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
    // After the clear, the focus is back on the now empty list.
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list; }));
    shell_.spoken.clear();
    // The clear leaves no line selected, so Ctrl+C has nothing to copy and speaks nothing.
    keys.Char('C', wxMOD_CONTROL);  // nothing selected: nothing copied
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(shell_.spoken.empty());
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  // Both Clear presses asked; only the first question's text and caption are compared.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Clear all song history?", "Song History"}));
  // The Yes answer emptied the stored song history as well as the list.
  EXPECT_TRUE(ListSongHistory().empty());
  dialog->Destroy();
}

}  // namespace

// The playback dialogs on real wx windows (under Xvfb): Jump to Time and the Tag box, with
// real key presses.
#include <gtest/gtest.h>

#include <cstdio>

#include <wx/wx.h>

#include "app_settings.h"
#include "audio.h"
#include "effect_settings.h"
#include "engine.h"
#include "media.h"
#include "modal_script.h"
#include "playback_dialogs.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "tr.h"
#include "transport.h"

namespace {

// Gives gtest a std::string to compare and print, so a failure shows the dialog's text readably
// even when a translation has non-ASCII letters.
std::string Utf8(const wxString& text) { return text.utf8_string(); }

// Builds one long test file for the whole suite and resets settings and audio before each test.
// Teardown puts the language back to English, so a French test cannot change the captions that
// later tests expect.
class PlaybackDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadTranslationTables();
    dir_ = new testsupport::TempDir;
    // long.wav has to outlast the 125-second jump that the tests check, so it is made once and
    // shared by every test.
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("long.wav"), 440, 180.0, 8000, 1, "-c:a pcm_s16le"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    app::ResetSettings();
    playback::ResetSettings();
    effects::ResetSettings();
    // ASSERT here ends the test at once if the audio device cannot be opened, before any playback
    // call can run.
    ASSERT_TRUE(audio::Init(0, 44100, 0));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaybackForTesting();
    SetLanguage("en");
  }
  static testsupport::TempDir* dir_;
};
testsupport::TempDir* PlaybackDialogsTest::dir_ = nullptr;

TEST_F(PlaybackDialogsTest, JumpToTimeShowsThePositionAndSeeks) {
  playback::ReplacePlaylist({dir_->file("long.wav")});
  playback::PlayItem(0, true);
  // Pausing right after PlayItem keeps the position fixed, so the 90 s seek and the later position
  // checks read exact values.
  audio::ChannelPause(playback::Player().output);
  playback::SeekAbsolute(90);
  wxDialog* dialog = playback::MakeJumpToTimeDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), playback::kJumpDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Jump to Time");
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(playback::kJumpEditId));
  ASSERT_NE(edit, nullptr);
  // The proposed time is the current position written as m:ss, so 90 s gives "1:30". All four
  // characters are selected, so typing replaces the whole proposal.
  EXPECT_EQ(Utf8(edit->GetValue()), "1:30");
  long from = -1, to = -1;
  edit->GetSelection(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 4);
  EXPECT_NE(dialog->FindWindow(wxID_OK), nullptr);
  EXPECT_NE(dialog->FindWindow(wxID_CANCEL), nullptr);
  edit->SetValue("2:05");
  // AcceptJumpToTime reads the edit box: "2:05" is 2*60+5 = 125 s. Unreadable text such as "soon"
  // leaves the position at 125.
  playback::AcceptJumpToTime(dialog);
  EXPECT_NEAR(playback::GetPosition(), 125.0, 0.01);
  edit->SetValue("soon");
  playback::AcceptJumpToTime(dialog);
  EXPECT_NEAR(playback::GetPosition(), 125.0, 0.01);
  dialog->Destroy();
}

// Typing over the proposed time and pressing Enter jumps, as OK does; Escape leaves it.
TEST_F(PlaybackDialogsTest, EnterAcceptsTheTypedTimeAndEscapeCancels) {
  playback::ReplacePlaylist({dir_->file("long.wav")});
  playback::PlayItem(0, true);
  audio::ChannelPause(playback::Player().output);
  wxDialog* dialog = playback::MakeJumpToTimeDialog(nullptr);
  // RunModal runs the script inside the dialog's modal loop and returns the code the dialog ended
  // with. Enter only ends it with wxID_OK; the seek still needs AcceptJumpToTime afterwards.
  int result = testsupport::RunModal(dialog, [] {
    wxUIActionSimulator keys;
    keys.Text("2:05");
    keys.Char(WXK_RETURN);
  });
  EXPECT_EQ(result, wxID_OK);
  playback::AcceptJumpToTime(dialog);
  EXPECT_NEAR(playback::GetPosition(), 125.0, 0.01);
  dialog->Destroy();

  dialog = playback::MakeJumpToTimeDialog(nullptr);
  result = testsupport::RunModal(dialog, [] { wxUIActionSimulator().Char(WXK_ESCAPE); });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();

  // The Tag box's read-only text closes with Enter too.
  dialog = playback::MakeTagDialog(nullptr, 1);
  result = testsupport::RunModal(dialog, [] { wxUIActionSimulator().Char(WXK_RETURN); });
  EXPECT_EQ(result, wxID_OK);
  dialog->Destroy();
}

TEST_F(PlaybackDialogsTest, JumpToTimeIsTranslated) {
  // The language is switched before the dialog is built, because the label text is read from the
  // table when the dialog is constructed.
  SetLanguage("fr");
  wxDialog* dialog = playback::MakeJumpToTimeDialog(nullptr);
  wxStaticText* label = nullptr;
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* t = dynamic_cast<wxStaticText*>(child)) label = t;
  }
  ASSERT_NE(label, nullptr);
  // NE shows that the text was really translated, and EQ shows that it is exactly the table's
  // French text.
  EXPECT_NE(Utf8(label->GetLabel()), "Enter &time (mm:ss or hh:mm:ss):");
  EXPECT_EQ(Utf8(label->GetLabel()), Tr("Enter &time (mm:ss or hh:mm:ss):"));
  dialog->Destroy();
}

TEST_F(PlaybackDialogsTest, TagBoxHoldsTheValueUnderAnEnglishCaption) {
  SetLanguage("fr");
  wxDialog* dialog = playback::MakeTagDialog(nullptr, 1);
  EXPECT_EQ(dialog->GetId(), playback::kTagDialogId);
  // Only the caption stays English here; the value in the box comes from Tr.
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Title");
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(playback::kTagEditId));
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->IsEditable());
  EXPECT_EQ(Utf8(edit->GetValue()), Tr("Nothing playing"));
  long from = -1, to = -1;
  edit->GetSelection(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, edit->GetLastPosition());
  dialog->Destroy();
}

}  // namespace

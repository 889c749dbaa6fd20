// Every key of the main key table and every item of the menu bar, run through the command
// registry on real wx windows under Xvfb, twice: with nothing loaded and while a file plays. Each
// command must act (speak, show a message, open a dialog or menu, or change what plays), say why
// it cannot act now, or say that the feature is not available yet: no command is silent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include <wx/uiaction.h>
#include <wx/wx.h>

#include "audio.h"
#include "command_registry.h"
#include "commands.h"
#include "engine.h"
#include "key_table.h"
#include "library_db.h"
#include "icy_server.h"
#include "library_tables.h"
#include "main_menu.h"
#include "media.h"
#include "modal_script.h"
#include "player.h"
#include "playlist.h"
#include "radio_settings.h"
#include "recording_shell.h"
#include "settings_file.h"
#include "settings_groups.h"
#include "settings_records.h"
#include "tempo.h"
#include "tr.h"
#include "transport.h"

namespace {

// What a command can be seen doing.
struct Snapshot {
  audio::HSTREAM output = 0;
  audio::DWORD active = 0;
  double position = 0;
  int current = -1;
  size_t entries = 0;
  testsupport::SettingsRecords settings;
  bool muted = false;
};

Snapshot Take() {
  Snapshot s;
  const playback::PlayerState& p = playback::Player();
  s.output = p.output;
  s.active = p.output ? audio::ChannelIsActive(p.output) : 0;
  if (s.active == audio::ACTIVE_STALLED) s.active = audio::ACTIVE_PLAYING;  // refilling after a seek
  s.position = playback::GetPosition();
  s.current = playback::ThePlaylist().current;
  s.entries = playback::ThePlaylist().entries.size();
  s.settings = testsupport::SettingsRecords();
  s.muted = p.muted;
  return s;
}

// What a command changed, apart from the position (which moves by itself while a file plays).
bool StateChanged(const Snapshot& before) {
  Snapshot now = Take();
  return before.output != now.output || before.active != now.active || before.current != now.current ||
         before.entries != now.entries || !(before.settings == now.settings) || before.muted != now.muted;
}

// Every command id the keys and the menu bar can send, with where it comes from.
std::vector<std::pair<int, std::string>> CommandsToWalk() {
  std::vector<std::pair<int, std::string>> ids;
  std::set<int> seen;
  for (const app::KeyBinding& b : app::MainKeyTable()) {
    if (seen.insert(b.command).second) ids.push_back({b.command, "key " + std::to_string(b.key)});
  }
  wxMenu* recent = nullptr;
  std::unique_ptr<wxMenuBar> bar(app::BuildMainMenuBar(recent));
  std::function<void(wxMenu*)> walk = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSubMenu()) {
        walk(item->GetSubMenu());
      } else if (!item->IsSeparator() && item->GetId() != app::kRecentEmptyId) {
        if (seen.insert(item->GetId()).second) {
          ids.push_back({item->GetId(), "menu " + item->GetItemLabelText().utf8_string()});
        }
      }
    }
  };
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) walk(bar->GetMenu(i));
  ids.push_back({cmd::kRecentFirst, "Recent Files, first entry"});
  return ids;
}

class CommandWalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadTranslationTables();
    dir_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("a.wav"), 440, 30.0, 8000, 1, "-c:a pcm_s16le"));
    std::filesystem::copy_file(dir_->file("a.wav"), dir_->file("b.wav"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Without docs/readme.txt beside the program, the readme command shows its warning.
    SetExecutableDirForTesting(state_.path().string());
    frame_ = new wxFrame(nullptr, wxID_ANY, "Walk", wxPoint(0, 0), wxSize(600, 400));
    frame_->Show();
    testsupport::PumpUntil([this] { return frame_->IsShownOnScreen(); });
    wxUIActionSimulator().MouseMove(frame_->GetScreenRect().GetPosition() + wxPoint(300, 200));
  }
  void TearDown() override {
    playback::ShutdownAudioEngine();
    playback::ResetPlaylistForTesting();
    Library().Close();
    frame_->Destroy();
    SetExecutableDirForTesting("");
    UseSettingsGroups({});
    SetSettingsFilePathForTesting("");
  }

  // A fresh player: nothing loaded, or two files in the list with the first playing at 5 s.
  void Prepare(bool playing) {
    playback::ShutdownAudioEngine();
    playback::ResetPlaylistForTesting();
    app::ResetCommandRegistryForTesting();
    testsupport::ResetEverySettingsRecord();
    // The radio dialog asks a directory for its countries as it opens: a server here that knows
    // no path answers it.
    radio::Settings().RadioBrowserHost = radio::Settings().TuneInHost = radio::Settings().IHeartHost =
        directory_.Url("");
    radio::PublishDirectoryHosts();
    SetSettingsFilePathForTesting(state_.file("Sonderlane.ini"));
    app::UseAppSettingsGroups();
    playback::Settings().RecentFiles = {dir_->file("b.wav")};
    Library().Close();
    ASSERT_TRUE(Library().Open(state_.file("Sonderlane.db"), app::LibraryTableGroups()));
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    if (!playing) return;
    playback::ReplacePlaylist({dir_->file("a.wav"), dir_->file("b.wav")});
    playback::PlayItem(0, true);
    ASSERT_NE(playback::Player().output, 0u);
    playback::SeekAbsolute(5.0);
    testsupport::PumpUntil([] { return false; }, 200);  // the output refills after the seek
  }

  // Runs `id` as the window would; a modal window or menu it opens is closed with Escape (and
  // counted). Returns what was seen.
  std::string Walk(int id) {
    shell_.spoken.clear();
    shell_.boxes.clear();
    Snapshot before = Take();
    auto started = std::chrono::steady_clock::now();
    bool running = true;
    int escapes = 0;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!running) return;
      // Still inside the command: a modal dialog, message box, file chooser or menu is open.
      ++escapes;
      wxUIActionSimulator().Char(WXK_ESCAPE);
      if (escapes > 20) {
        // Nothing took the key: end a wx dialog directly.
        for (wxWindow* w : wxTopLevelWindows) {
          if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
        }
      }
    });
    closer.Start(400);
    app::CommandOutcome outcome = app::DispatchCommand({id, 0, frame_});
    running = false;
    closer.Stop();
    testsupport::PumpUntil([] { return false; }, 50);  // posted announcements arrive
    // A command whose work runs on a worker answers when its result is posted back.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (shell_.spoken.empty() && shell_.boxes.empty() && escapes == 0 &&
           std::chrono::steady_clock::now() < deadline && outcome == app::CommandOutcome::Ran &&
           !StateChanged(before)) {
      if (shell_.RunPostedTasks() == 0) testsupport::PumpUntil([] { return false; }, 20);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Snapshot after = Take();

    std::string seen;
    if (outcome == app::CommandOutcome::NotAvailable) seen += "[not available]";
    for (const std::string& s : shell_.spoken) seen += "said '" + s + "' ";
    for (const auto& b : shell_.boxes) seen += "box '" + b.text + "' ";
    if (escapes > 0) seen += "opened a window ";
    const bool playing_before = before.active == audio::ACTIVE_PLAYING;
    const double drift = playing_before ? elapsed : 0;
    if (before.output != after.output || before.active != after.active) seen += "transport changed ";
    if (before.output && after.output && std::fabs(after.position - before.position - drift) > 1.0) {
      seen += "position moved ";
    }
    if (before.current != after.current || before.entries != after.entries) seen += "playlist changed ";
    if (!(before.settings == after.settings) || before.muted != after.muted) seen += "settings changed ";
    return seen;
  }

  static testsupport::TempDir* dir_;
  testsupport::TempDir state_;
  testsupport::IcyServer directory_;
  testsupport::RecordingShell shell_;
  wxFrame* frame_ = nullptr;
};
testsupport::TempDir* CommandWalkTest::dir_ = nullptr;

TEST_F(CommandWalkTest, NoKeyOrMenuItemIsSilent) {
  for (bool playing : {false, true}) {
    for (const auto& [id, source] : CommandsToWalk()) {
      if (id == cmd::kExit) continue;  // closes the window: below
      Prepare(playing);
      std::string seen = Walk(id);
      EXPECT_FALSE(seen.empty()) << "command " << id << " (" << source << ") did nothing and said nothing "
                                 << (playing ? "while a file played" : "with nothing loaded");
      const ui::CommandRow* row = app::FindCommand(id);
      if (!row) {
        EXPECT_EQ(seen, "[not available]said 'This feature is not available yet.' ") << "command " << id;
      }
    }
  }
}

TEST_F(CommandWalkTest, WithNothingLoadedTransportSaysWhyItCannotAct) {
  Prepare(false);
  struct Case {
    int id;
    const char* said;
  } cases[] = {
      {cmd::kPlayPause, "Playlist is empty."}, {cmd::kPlay, "Playlist is empty."},
      {cmd::kNext, "Playlist is empty."},      {cmd::kPrevious, "Playlist is empty."},
      {cmd::kStop, "Nothing playing"},         {cmd::kPause, "Nothing playing"},
      {cmd::kSeekForward, "Nothing playing"},  {cmd::kBeginning, "Nothing playing"},
      {cmd::kSpeakTotal, "Nothing playing"},   {cmd::kAddBookmark, "Nothing playing"},
      {cmd::kJumpToTime, "Nothing playing"},   {cmd::kFullscreen, "No video playing"},
      {cmd::kScreenshot, "No video playing"},  {cmd::kCycleAudioTrack, "No video playing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Walk(c.id), std::string("said '") + c.said + "' ") << "command " << c.id;
  }
}

TEST_F(CommandWalkTest, ExitClosesTheWindow) {
  Prepare(false);
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Exit");
  bool closed = false;
  frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
    closed = true;
    e.Skip();
  });
  EXPECT_EQ(app::DispatchCommand({cmd::kExit, 0, frame}), app::CommandOutcome::Ran);
  EXPECT_TRUE(closed);
}

TEST_F(CommandWalkTest, CommandsWaitWhileThePlaylistStartsAnItem) {
  Prepare(true);
  playback::ThePlaylist().busy = true;
  EXPECT_EQ(app::DispatchCommand({cmd::kNext, 0, frame_}), app::CommandOutcome::Waiting);
  EXPECT_EQ(playback::ThePlaylist().current, 0);
  // Speaking commands do not wait.
  EXPECT_EQ(app::DispatchCommand({cmd::kMute, 0, frame_}), app::CommandOutcome::Ran);
  EXPECT_FALSE(app::RunWaitingCommands());
  playback::ThePlaylist().busy = false;
  EXPECT_TRUE(app::RunWaitingCommands());
  EXPECT_EQ(playback::ThePlaylist().current, 1);
}

}  // namespace

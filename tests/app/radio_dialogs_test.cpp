// The Internet Radio dialog and the station dialog on real wx windows under Xvfb, over a real
// database file, with stations and directories served by loopback servers and played on the
// no-sound device. Keys are real X key presses (XTest) sent while the dialogs run modally; a
// dialog opened from another runs in its own nested loop and gets its own script.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/clipbrd.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "audio.h"
#include "command_registry.h"
#include "commands.h"
#include "dialog_test.h"
#include "engine.h"
#include "favorites_files.h"
#include "favorites_table.h"
#include "icy_server.h"
#include "library_db.h"
#include "list_caret.h"
#include "media.h"
#include "menu_state.h"
#include "playback_reset.h"
#include "player.h"
#include "playlist.h"
#include "radio_dialogs.h"
#include "radio_settings.h"
#include "recording_shell.h"
#include "station_directories.h"
#include "tr.h"

using testsupport::ExpectCaptions;
using testsupport::ExpectLabels;
using testsupport::Find;
using testsupport::KeyboardTo;
using testsupport::LabelBefore;
using testsupport::Lines;
using testsupport::OnNextModal;
using testsupport::PumpUntil;
using testsupport::RunModal;
using testsupport::Utf8;

using namespace radio;

namespace {

std::string ClipboardText() {
  wxClipboardLocker locker;
  wxTextDataObject text;
  return !!locker && wxTheClipboard->GetData(text) ? Utf8(text.GetText()) : std::string();
}

// Chooses line `line` (0 = the first) of the next popup menu.
void OnNextPopupMenu(int line) {
  auto* timer = new wxTimer;
  timer->Bind(wxEVT_TIMER, [timer, line](wxTimerEvent&) {
    if (!ui::MenuIsOpen()) return;
    timer->Stop();
    PumpUntil([] { return false; }, 150);  // the menu maps its items
    wxUIActionSimulator keys;
    for (int i = 0; i <= line; ++i) keys.Char(WXK_DOWN);
    keys.Char(WXK_RETURN);
    wxTheApp->CallAfter([timer] { delete timer; });  // not while its handler runs
  });
  timer->Start(20);
}

class RadioDialogTest : public testsupport::DialogTest {
 protected:
  static void SetUpTestSuite() {
    LoadTranslationTables();
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(media_->file("radio.mp3"), 1000, 4.0, 44100, 1,
                                      "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0"));
    auto bytes = testsupport::ReadFileBytes(media_->file("radio.mp3"));
    mp3_ = new std::string(bytes.begin(), bytes.end());
    ASSERT_TRUE(testsupport::MakeSine(media_->file("a.wav"), 440, 3.0, 8000, 1, "-c:a pcm_s16le"));
  }
  static void TearDownTestSuite() {
    delete mp3_;
    delete media_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    OpenPlayer({FavoritesTableGroup()});
    radio::Settings().RadioBrowserHost = radio::Settings().TuneInHost =
        radio::Settings().IHeartHost = server_.Url("");
    radio::PublishDirectoryHosts();
    ResetRadioDialogForTesting();
    for (const char* path : {"/one", "/two", "/three"}) server_.SetRoute(path, Station());
    server_.SetRoute("/json/countries",
                     Json(R"([{"name":"Germany","stationcount":9},{"name":"","stationcount":5},
                                                {"name":"France","stationcount":3}])"));
  }
  void TearDown() override {
    SetFileQuestionForTesting({});
    radio::ResetSettings();
    DialogTest::TearDown();
  }

  static testsupport::IcyRoute Station() {
    testsupport::IcyRoute route;
    route.metaint = 8000;
    route.titles = {"Loopback Artist - Song"};
    route.payload = *mp3_;
    return route;
  }
  static testsupport::IcyRoute Json(const std::string& body,
                                    const char* type = "application/json") {
    return testsupport::HttpAnswer(body, type);
  }

  // Adds stations by name; each plays the server's path of the same name ("/one").
  void AddStations(std::initializer_list<const char*> names) {
    for (const char* name : names)
      ASSERT_GT(AddRadioFavorite(name, server_.Url(std::string("/") + name)), 0);
  }
  static std::vector<std::string> FavoriteNames() {
    std::vector<std::string> names;
    for (const RadioFavorite& f : ListRadioFavorites()) names.push_back(f.name);
    return names;
  }

  static testsupport::TempDir* media_;
  static std::string* mp3_;
  testsupport::IcyServer server_;
};
testsupport::TempDir* RadioDialogTest::media_ = nullptr;
std::string* RadioDialogTest::mp3_ = nullptr;

// ---- The dialog ----

TEST_F(RadioDialogTest, TheDialogsControlsNamesAndTabs) {
  AddStations({"one"});
  wxDialog* dialog = MakeRadioDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), kRadioDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Internet Radio");
  EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(dialog->GetMinSize(), wxSize(300, 200));
  auto* book = Find<wxNotebook>(dialog, kRadioTabsId);
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->GetPageCount(), 2u);
  EXPECT_EQ(Utf8(book->GetPageText(0)), "Favorites");
  EXPECT_EQ(Utf8(book->GetPageText(1)), "Search");
  EXPECT_EQ(book->GetSelection(), 0);
  auto* favorites = Find<wxListBox>(dialog, kFavoritesListId);
  ASSERT_NE(favorites, nullptr);
  EXPECT_EQ(Lines(favorites), std::vector<std::string>{"one"});
  EXPECT_EQ(favorites->GetSelection(), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectCaptions(dialog, {{kSourceChoiceId, "&Source:"},
                                                   {kCountryComboId, "Co&untry:"},
                                                   {kResultsListId, "S&tations:"}}));
  ASSERT_NO_FATAL_FAILURE(ExpectLabels(
      dialog, {{kFavoritesAddId, "&Add..."}, {kFavoritesImportId, "&Import..."},
               {kFavoritesExportId, "&Export..."}, {kSearchButtonId, "&Search"},
               {kAddToFavoritesId, "Add to &Favorites"}, {wxID_CANCEL, "Close"}}));
  auto* source = Find<wxChoice>(dialog, kSourceChoiceId);
  ASSERT_EQ(source->GetCount(), 3u);
  EXPECT_EQ(Utf8(source->GetString(0)), "RadioBrowser");
  EXPECT_EQ(Utf8(source->GetString(1)), "TuneIn");
  EXPECT_EQ(Utf8(source->GetString(2)), "iHeartRadio");
  EXPECT_EQ(source->GetSelection(), 0);
  // The countries arrive from the directory while the dialog is open; the empty name is left out.
  auto* country = Find<wxComboBox>(dialog, kCountryComboId);
  ASSERT_TRUE(PumpUntil([&] { return country->GetCount() == 3; }));
  EXPECT_EQ(Utf8(country->GetString(0)), "(Any)");
  EXPECT_EQ(Utf8(country->GetString(1)), "Germany");
  EXPECT_EQ(Utf8(country->GetValue()), "(Any)");

  // The country controls show only for RadioBrowser.
  book->SetSelection(1);
  EXPECT_TRUE(country->IsShown());
  EXPECT_TRUE(dialog->FindWindow(kCountryLabelId)->IsShown());
  source->SetSelection(1);
  wxCommandEvent changed(wxEVT_CHOICE, kSourceChoiceId);
  changed.SetEventObject(source);
  source->ProcessWindowEvent(changed);
  EXPECT_FALSE(country->IsShown());
  EXPECT_FALSE(dialog->FindWindow(kCountryLabelId)->IsShown());
  dialog->Destroy();

  // In French the texts are translated; the directories' names are not.
  SetLanguage("fr");
  dialog = MakeRadioDialog(nullptr);
  book = Find<wxNotebook>(dialog, kRadioTabsId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), Tr("Internet Radio"));
  EXPECT_NE(Tr("Internet Radio"), "Internet Radio");
  EXPECT_EQ(Utf8(book->GetPageText(0)), Tr("Favorites"));
  EXPECT_EQ(Utf8(book->GetPageText(1)), Tr("Search"));
  EXPECT_EQ(Utf8(dialog->FindWindow(kAddToFavoritesId)->GetLabel()), Tr("Add to &Favorites"));
  EXPECT_EQ(Utf8(LabelBefore(dialog->FindWindow(kResultsListId))->GetLabel()), Tr("S&tations:"));
  EXPECT_EQ(Utf8(Find<wxChoice>(dialog, kSourceChoiceId)->GetString(2)), "iHeartRadio");
  // The country list was fetched once: this dialog has it at once.
  EXPECT_EQ(Find<wxComboBox>(dialog, kCountryComboId)->GetCount(), 3u);
  dialog->Destroy();
  int country_requests = 0;
  for (const auto& r : server_.Requests())
    country_requests += r.path.rfind("/json/countries", 0) == 0;
  EXPECT_EQ(country_requests, 1);
}

// ---- The Favorites tab ----

TEST_F(RadioDialogTest, FavoritesKeys) {
  AddStations({"one", "two", "three"});  // listed by name: one, three, two
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* list = Find<wxListBox>(dialog, kFavoritesListId);
  ASSERT_EQ(Lines(list), (std::vector<std::string>{"one", "three", "two"}));
  testsupport::SetClipboardText("something else");
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list; }))
        << "the list has no focus";
    wxUIActionSimulator keys;
    // Enter plays the station and the dialog stays.
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 1; }));
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Playing() == server_.Url("/three"); }));
    EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{server_.Url("/three")});
    EXPECT_TRUE(dialog->IsModal());
    // Ctrl+C copies the address; the control character does not move the list.
    keys.Char('C', wxMOD_CONTROL);
    ASSERT_TRUE(Said("URL copied"));
    EXPECT_EQ(ClipboardText(), server_.Url("/three"));
    EXPECT_EQ(list->GetSelection(), 1);
    // F2 edits: the fields are trimmed of blanks; an emptied name changes nothing.
    OnNextModal(dialog, [&](wxDialog* edit) {
      EXPECT_EQ(Utf8(edit->GetTitle()), "Edit Station");
      auto* name = Find<wxTextCtrl>(edit, kStationNameId);
      EXPECT_EQ(Utf8(name->GetValue()), "three");
      EXPECT_EQ(wxWindow::FindFocus(), name);
      name->ChangeValue(" \tThree FM\t ");
      Find<wxTextCtrl>(edit, kStationUrlId)->ChangeValue("  http://127.0.0.1:1/3 ");
      wxUIActionSimulator().Char(WXK_RETURN);
    });
    keys.Char(WXK_F2);
    ASSERT_TRUE(Said("Station updated"));
    KeyboardTo(dialog);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "Three FM", "two"}));
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_EQ(ListRadioFavorites()[1].url, "http://127.0.0.1:1/3");
    shell_.spoken.clear();
    OnNextModal(dialog, [&](wxDialog* edit) {
      Find<wxTextCtrl>(edit, kStationNameId)->ChangeValue(" \t ");
      wxUIActionSimulator().Char(WXK_RETURN);
    });
    keys.Char(WXK_F2);
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsModal() || wxWindow::FindFocus() == list; }));
    KeyboardTo(dialog);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(shell_.spoken.empty());
    EXPECT_EQ(FavoriteNames(), (std::vector<std::string>{"one", "Three FM", "two"}));
    // Delete removes at once: the same line stays selected, at the end the new last line.
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(Said("Station removed"));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_EQ(ui::ListCaret(list), 1);
    shell_.spoken.clear();
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(Said("Station removed"));
    EXPECT_EQ(Lines(list), std::vector<std::string>{"one"});
    EXPECT_EQ(list->GetSelection(), 0);
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(FavoriteNames(), std::vector<std::string>{"one"});
  dialog->Destroy();
}

TEST_F(RadioDialogTest, MovingKeepsTheOrderAcrossOpenings) {
  AddStations({"one", "three", "two"});
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* list = Find<wxListBox>(dialog, kFavoritesListId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list; }));
    wxUIActionSimulator keys;
    // The first line cannot go up, the last cannot go down.
    keys.Char(WXK_UP, wxMOD_CONTROL);
    keys.Char(WXK_END);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 2; }));
    keys.Char(WXK_DOWN, wxMOD_CONTROL);
    PumpUntil([] { return false; }, 150);
    EXPECT_TRUE(shell_.spoken.empty());
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_EQ(list->GetSelection(), 2);
    // The third line up: below the first; again: to the top.
    keys.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(Said("two moved below one"));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(list->GetSelection(), 1);
    keys.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(Said("two moved to top"));
    EXPECT_EQ(list->GetSelection(), 0);
    keys.Char(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(Said("two moved below one"));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two", "three"}));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  // Reopened: the user's order, and a station added since comes last.
  AddStations({"a new one"});
  dialog = MakeRadioDialog(nullptr);
  EXPECT_EQ(Lines(Find<wxListBox>(dialog, kFavoritesListId)),
            (std::vector<std::string>{"one", "two", "three", "a new one"}));
  dialog->Destroy();
}

TEST_F(RadioDialogTest, AddStationWarnsAndAdds) {
  AddStations({"one"});
  // A stream plays: the Add dialog starts with its address.
  playback::ReplacePlaylist({server_.Url("/two")});
  playback::PlayItem(0, true);
  ASSERT_TRUE(PumpUntil([&] { return Playing() == server_.Url("/two"); }));  // connects on a worker
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* list = Find<wxListBox>(dialog, kFavoritesListId);
  int result = RunModal(dialog, [&] {
    OnNextModal(dialog, [&](wxDialog* add) {
      EXPECT_EQ(add->GetId(), kStationDialogId);
      EXPECT_EQ(Utf8(add->GetTitle()), "Add Radio Station");
      auto* name = Find<wxTextCtrl>(add, kStationNameId);
      auto* url = Find<wxTextCtrl>(add, kStationUrlId);
      EXPECT_EQ(Utf8(LabelBefore(name)->GetLabel()), "Station &name:");
      EXPECT_EQ(Utf8(LabelBefore(url)->GetLabel()), "Stream &URL:");
      EXPECT_EQ(Utf8(url->GetValue()), server_.Url("/two"));
      EXPECT_EQ(wxWindow::FindFocus(), name);
      wxUIActionSimulator keys;
      // No name: a warning, and the name field gets the focus.
      keys.Char(WXK_RETURN);
      ASSERT_TRUE(PumpUntil([&] { return !shell_.boxes.empty(); }));
      EXPECT_EQ(shell_.boxes.back().text, "Please enter a station name.");
      EXPECT_EQ(shell_.boxes.back().caption, "Add Station");
      EXPECT_EQ(shell_.boxes.back().icon, shell::Icon::Warning);
      EXPECT_TRUE(add->IsModal());
      // No address: the other warning, and the address field gets the focus.
      keys.Text("Two FM");
      url->ChangeValue("");
      keys.Char(WXK_RETURN);
      ASSERT_TRUE(PumpUntil([&] { return shell_.boxes.size() == 2; }));
      EXPECT_EQ(shell_.boxes.back().text, "Please enter a stream URL.");
      EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == url; }));
      // A database that cannot be written: the error, and the dialog keeps what was typed.
      url->ChangeValue(server_.Url("/two"));
      Library().Close();
      keys.Char(WXK_RETURN);
      ASSERT_TRUE(PumpUntil([&] { return shell_.boxes.size() == 3; }));
      EXPECT_EQ(shell_.boxes.back().text, "Failed to add station.");
      EXPECT_EQ(shell_.boxes.back().icon, shell::Icon::Error);
      EXPECT_TRUE(add->IsModal());
      EXPECT_EQ(Utf8(name->GetValue()), "Two FM");
      ASSERT_TRUE(Library().Open(dir_.file("Sonderlane.db"), {FavoritesTableGroup()}));
      // The name is kept as typed, blanks and all.
      name->ChangeValue(" Two FM ");
      keys.Char(WXK_RETURN);
    });
    wxUIActionSimulator().Char('A', wxMOD_ALT);
    ASSERT_TRUE(Said("Station added")) << "Alt+A did not press Add";
    KeyboardTo(dialog);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{" Two FM ", "one"}));
    EXPECT_EQ(list->GetSelection(), 0);  // the new station
    // Cancel adds nothing and says nothing.
    shell_.spoken.clear();
    OnNextModal(dialog, [&](wxDialog* add) {
      Find<wxTextCtrl>(add, kStationNameId)->ChangeValue("Never");
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    wxUIActionSimulator().Char('A', wxMOD_ALT);
    PumpUntil([] { return false; }, 300);
    KeyboardTo(dialog);
    EXPECT_TRUE(shell_.spoken.empty());
    EXPECT_EQ(list->GetCount(), 2u);
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

TEST_F(RadioDialogTest, ImportAndExport) {
  std::string asked_path;
  bool asked_save = false;
  int asked = 0;
  SetFileQuestionForTesting([&](wxWindow*, bool save) {
    ++asked;
    asked_save = save;
    return asked_path;
  });
  testsupport::WriteFileBytes(dir_.file("two.pls"),
                              "[playlist]\r\nFile1=http://127.0.0.1/1\r\nTitle1=Caf\xe9 One\r\n"
                              "File5=http://127.0.0.1/5\r\nNumberOfEntries=2\r\n");
  testsupport::WriteFileBytes(dir_.file("nothing.m3u"),
                              "#EXTM3U\n127.0.0.1/no-scheme\n/music/a.mp3\n");
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* list = Find<wxListBox>(dialog, kFavoritesListId);
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    // Nothing to export yet: no file dialog.
    keys.Char('E', wxMOD_ALT);
    ASSERT_TRUE(Said("No favorites to export")) << "Alt+E did not press Export";
    EXPECT_EQ(asked, 0);
    // Cancelled file dialogs do nothing.
    asked_path = "";
    keys.Char('I', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return asked == 1; })) << "Alt+I did not press Import";
    EXPECT_FALSE(asked_save);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(LastSpoken(), "No favorites to export");
    // A file with no station, and one that does not exist.
    for (const char* name : {"nothing.m3u", "missing.pls"}) {
      shell_.spoken.clear();
      asked_path = dir_.file(name);
      keys.Char('I', wxMOD_ALT);
      ASSERT_TRUE(Said("No stations found to import")) << name;
    }
    // File1 and File5: both; the title that is not UTF-8 read as Windows-1252.
    asked_path = dir_.file("two.pls");
    keys.Char('I', wxMOD_ALT);
    ASSERT_TRUE(Said("Imported 2 stations"));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Caf\xc3\xa9 One", "http://127.0.0.1/5"}));
    EXPECT_EQ(list->GetSelection(), 0);
    // Export: exactly these bytes.
    asked_path = dir_.file("out.m3u");
    keys.Char('E', wxMOD_ALT);
    ASSERT_TRUE(Said("Exported 2 stations"));
    EXPECT_TRUE(asked_save);
    EXPECT_EQ(testsupport::ReadFileText(dir_.file("out.m3u")),
              "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Caf\xc3\xa9 One\r\nhttp://127.0.0.1/1\r\n"
              "#EXTINF:-1,http://127.0.0.1/5\r\nhttp://127.0.0.1/5\r\n");
    asked_path = dir_.file("no/such/folder/out.m3u");
    keys.Char('E', wxMOD_ALT);
    ASSERT_TRUE(Said("Failed to write file"));
    // The export imported again: the same stations once more (duplicates are added).
    asked_path = dir_.file("out.m3u");
    keys.Char('I', wxMOD_ALT);
    ASSERT_TRUE(Said("Imported 2 stations"));
    EXPECT_EQ(list->GetCount(), 4u);
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

// ---- Ctrl+D ----

TEST_F(RadioDialogTest, AddStreamToFavoritesFromTheMainWindow) {
  AddStations({"one"});
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(0, 0), wxSize(500, 400));
  frame->Show();
  KeyboardTo(frame);
  auto run = [&] {
    shell_.spoken.clear();
    app::DispatchCommand({cmd::kAddStreamToFavorites, 0, frame});
    PumpUntil([] { return false; }, 50);
    return LastSpoken();
  };
  EXPECT_EQ(run(), "No stream playing");
  playback::ReplacePlaylist({media_->file("a.wav")});
  playback::PlayItem(0, true);
  EXPECT_EQ(run(), "Not a stream");
  playback::ReplacePlaylist(
      {server_.Url("/ONE").replace(0, 4, "HTTP")});  // the favorite, in other letter case
  playback::ThePlaylist().current = 0;
  EXPECT_EQ(run(), "Stream already in favorites");

  // An address longer than the field takes when typed (a token in its query) is kept whole.
  const std::string long_url = server_.Url("/two?token=" + std::string(600, 'k'));
  playback::ReplacePlaylist({long_url});
  playback::PlayItem(0, true);
  ASSERT_TRUE(PumpUntil([&] { return Playing() == long_url; }));
  wxWindow* owner = nullptr;
  OnNextModal(nullptr, [&](wxDialog* add) {
    owner = add->GetParent();
    EXPECT_EQ(Utf8(Find<wxTextCtrl>(add, kStationUrlId)->GetValue()), long_url);
    wxUIActionSimulator keys;
    keys.Text("Two FM");
    keys.Char(WXK_RETURN);
  });
  EXPECT_EQ(run(), "Station added");
  EXPECT_EQ(owner, frame);
  EXPECT_EQ(FavoriteNames(), (std::vector<std::string>{"one", "Two FM"}));
  EXPECT_EQ(ListRadioFavorites().at(1).url, long_url);
  EXPECT_EQ(run(), "Stream already in favorites");
  frame->Destroy();
}

// ---- The Search tab ----

// The search field of an open dialog, focused, holding `term`; Enter then searches.
void Search(wxDialog* dialog, const char* term) {
  auto* field = Find<wxTextCtrl>(dialog, kSearchEditId);
  field->SetFocus();
  field->ChangeValue(term);
  PumpUntil([&] { return wxWindow::FindFocus() == field; }, 500);
  wxUIActionSimulator().Char(WXK_RETURN);
}

void ChooseSource(wxDialog* dialog, DirectorySource source) {
  auto* choice = Find<wxChoice>(dialog, kSourceChoiceId);
  choice->SetSelection(static_cast<int>(source));
  wxCommandEvent changed(wxEVT_CHOICE, kSourceChoiceId);
  changed.SetEventObject(choice);
  choice->ProcessWindowEvent(changed);
}

TEST_F(RadioDialogTest, SearchFindsAndUsesStations) {
  server_.SetRoute("/json/stations/search",
                   Json(R"([{"name":"Loop One","url":"http://127.0.0.1:1/x","url_resolved":")" +
                        server_.Url("/one") +
                        R"(","country":"Germany","codec":"MP3","bitrate":128},
                           {"name":"Loop Two","url":")" +
                        server_.Url("/two.pls") +
                        R"(","url_resolved":"","country":"","bitrate":0},
                           {"name":"","url":"http://127.0.0.1:1/nameless"}])"));
  server_.SetRoute("/two.pls",
                   Json("[playlist]\nFile1=" + server_.Url("/two") + "\n", "audio/x-scpls"));
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* results = Find<wxListBox>(dialog, kResultsListId);
  auto* favorites = Find<wxListBox>(dialog, kFavoritesListId);
  testsupport::SetClipboardText("something else");
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    // Ctrl+Tab goes to the Search tab.
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(
        PumpUntil([&] { return Find<wxNotebook>(dialog, kRadioTabsId)->GetSelection() == 1; }));
    // Nothing to search for: no term and no country.
    Search(dialog, "");
    ASSERT_TRUE(Said("Enter a search term"));
    // Nothing selected yet.
    keys.Char('F', wxMOD_ALT);
    ASSERT_TRUE(Said("Select a station first")) << "Alt+F did not press Add to Favorites";

    Search(dialog, "loop");
    ASSERT_TRUE(Said("Found 2 stations"));
    EXPECT_NE(std::find(shell_.spoken.begin(), shell_.spoken.end(), "Searching"),
              shell_.spoken.end());
    EXPECT_EQ(Lines(results), (std::vector<std::string>{"Loop One (Germany) [128k]", "Loop Two"}));
    EXPECT_EQ(results->GetSelection(), 0);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == results; }));
    // Enter plays the first; the address comes from url_resolved.
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Playing() == server_.Url("/one"); }));
    // Ctrl+C on the second: its playlist is resolved to the stream behind it.
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return results->GetSelection() == 1; }));
    keys.Char('C', wxMOD_CONTROL);
    ASSERT_TRUE(Said("URL copied"));
    EXPECT_EQ(ClipboardText(), server_.Url("/two"));
    EXPECT_EQ(results->GetSelection(), 1);
    // Add to Favorites: the station's name and its stream; the Favorites tab shows it at once.
    keys.Char('F', wxMOD_ALT);
    ASSERT_TRUE(Said("Added to favorites"));
    EXPECT_EQ(Lines(favorites), std::vector<std::string>{"Loop Two"});
    EXPECT_EQ(ListRadioFavorites().at(0).url, server_.Url("/two"));

    // A country alone searches by country, ordered by clicks; "(Any)" is no country.
    Find<wxComboBox>(dialog, kCountryComboId)->ChangeValue("Germany");
    Search(dialog, "");
    ASSERT_TRUE(Said("Found 2 stations"));
    // A directory that knows nothing of the term.
    ChooseSource(dialog, DirectorySource::TuneIn);
    Search(dialog, "loop");
    ASSERT_TRUE(Said("No stations found"));
    EXPECT_EQ(results->GetCount(), 0u);
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  std::vector<std::string> searches;
  for (const auto& r : server_.Requests()) {
    if (r.path.find("search") != std::string::npos || r.path.find("Search") != std::string::npos) {
      searches.push_back(r.path);
    }
  }
  EXPECT_EQ(searches,
            (std::vector<std::string>{
                "/json/stations/search?limit=100&hidebroken=true&name=loop",
                "/json/stations/"
                "search?limit=100&hidebroken=true&country=Germany&order=clickcount&reverse=true",
                "/Search.ashx?query=loop"}));
}

TEST_F(RadioDialogTest, AStationWithSeveralStreamsOffersThemInAMenu) {
  server_.SetRoute(
      "/Search.ashx",
      Json(R"(<?xml version="1.0" encoding="UTF-8"?><opml version="1"><body>
      <outline type="link" text="Talk" URL="http://127.0.0.1:1/category"/>
      <outline type="audio" text="Tune &amp; Two" URL=")" +
               server_.Url("/tune.m3u") + R"(" subtext="Loopback" bitrate="64"/></body></opml>)",
           "text/xml"));
  server_.SetRoute("/tune.m3u", Json("#EXTM3U\n#EXTINF:-1,First & best\n" + server_.Url("/one") +
                                         "\n#EXTINF:-1,Second\n" + server_.Url("/two") + "\n",
                                     "audio/x-mpegurl"));
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* results = Find<wxListBox>(dialog, kResultsListId);
  int result = RunModal(dialog, [&] {
    Find<wxNotebook>(dialog, kRadioTabsId)->SetSelection(1);
    ChooseSource(dialog, DirectorySource::TuneIn);
    Search(dialog, "tune");
    ASSERT_TRUE(Said("Found 1 stations"));
    EXPECT_EQ(Lines(results), std::vector<std::string>{"Tune & Two (Loopback) [64k]"});
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == results; }));
    // The menu lists both streams; the second is chosen and plays.
    OnNextPopupMenu(1);
    wxUIActionSimulator().Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Playing() == server_.Url("/two"); }, 8000));
    KeyboardTo(dialog);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == results; }));
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

TEST_F(RadioDialogTest, EscapeStopsASearchWhileTheDialogAnswersKeys) {
  testsupport::IcyRoute silent;
  silent.kind = testsupport::IcyRoute::Kind::Silent;
  server_.SetRoute("/json/stations/search", silent);
  testsupport::IcyRoute answered =
      Json(R"(<opml><body><outline type="audio" text="Answered" URL=")" + server_.Url("/one") +
               R"("/></body></opml>)",
           "text/xml");
  answered.header_delay_ms = 400;
  server_.SetRoute("/Search.ashx", answered);
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* book = Find<wxNotebook>(dialog, kRadioTabsId);
  auto* results = Find<wxListBox>(dialog, kResultsListId);
  auto* favorites = Find<wxListBox>(dialog, kFavoritesListId);
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    book->SetSelection(1);
    Search(dialog, "never");
    ASSERT_TRUE(Said("Searching"));
    // The request hangs; the dialog goes on answering keys.
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == favorites; }, 2000))
        << "Ctrl+Tab went unanswered";
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == 1; }));
    // Escape stops the search, which then says nothing more; the dialog stays.
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(Said("Cancelled"));
    EXPECT_TRUE(dialog->IsModal());
    shell_.spoken.clear();
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(shell_.spoken.empty());

    // A new search replaces one still waiting: only the new one is answered.
    Search(dialog, "never again");
    ASSERT_TRUE(Said("Searching"));
    ChooseSource(dialog, DirectorySource::TuneIn);
    Search(dialog, "answered");
    ASSERT_TRUE(Said("Found 1 stations"));
    EXPECT_EQ(Lines(results), std::vector<std::string>{"Answered"});
    shell_.spoken.clear();
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(shell_.spoken.empty());
    // An answer that comes while the user is on the other tab leaves the focus there.
    Search(dialog, "answered");
    keys.Char(WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT);
    ASSERT_TRUE(Said("Found 1 stations"));
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(wxWindow::FindFocus(), favorites);
    // With nothing pending, Escape closes.
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  // Every request to the silent directory was given up: no connection is left open.
  EXPECT_TRUE(PumpUntil([&] { return server_.OpenConnections() == 0; }, 3000))
      << server_.OpenConnections();
}

TEST_F(RadioDialogTest, CountriesArriveWithoutLosingTheTypedName) {
  testsupport::IcyRoute slow = Json(R"([{"name":"Germany"},{"name":"France"}])");
  slow.header_delay_ms = 700;
  server_.SetRoute("/json/countries", slow);
  wxDialog* dialog = MakeRadioDialog(nullptr);
  auto* country = Find<wxComboBox>(dialog, kCountryComboId);
  EXPECT_EQ(country->GetCount(), 1u);  // "(Any)" while the list is on its way
  country->ChangeValue("Atlantis");
  ASSERT_TRUE(PumpUntil([&] { return country->GetCount() == 3; }));
  EXPECT_EQ(Utf8(country->GetValue()), "Atlantis");
  dialog->Destroy();

  // A list that cannot be fetched leaves "(Any)" and is not asked for again in this run.
  ResetRadioDialogForTesting();
  server_.SetRoute("/json/countries", testsupport::IcyRoute{testsupport::IcyRoute::Kind::NotFound});
  for (int opening = 0; opening < 2; ++opening) {
    dialog = MakeRadioDialog(nullptr);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Find<wxComboBox>(dialog, kCountryComboId)->GetCount(), 1u);
    dialog->Destroy();
  }
  int asked = 0;
  for (const auto& r : server_.Requests()) asked += r.path.rfind("/json/countries", 0) == 0;
  EXPECT_EQ(asked, 2);  // the slow answer, then one failed fetch
}

}  // namespace

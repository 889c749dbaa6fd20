// The Podcasts dialog and the Add Podcast dialog on real wx windows under Xvfb, over a real
// database file, with feeds, chapter files, episodes and the iTunes directory served by a
// loopback server and played on the no-sound device. Keys are real X key presses (XTest) sent
// while the dialogs run modally; a dialog opened from another (the report, Add Podcast) runs in
// its own nested loop and gets its own script.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/notebook.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "chapters.h"
#include "command_registry.h"
#include "commands.h"
#include "dialog_test.h"
#include "download_manager.h"
#include "episode_store.h"
#include "icy_server.h"
#include "list_caret.h"
#include "podcast_settings.h"
#include "podcasts_dialogs.h"
#include "subscription_table.h"
#include "text_viewer.h"

using testsupport::ExpectCaptions;
using testsupport::ExpectLabels;
using testsupport::Find;
using testsupport::HttpAnswer;
using testsupport::KeyboardTo;
using testsupport::LabelBefore;
using testsupport::Lines;
using testsupport::OnNextModal;
using testsupport::PumpUntil;
using testsupport::RunModal;
using testsupport::Utf8;

using namespace podcasts;

namespace {

// One feed item. Feed turns the paths into loopback URLs; an empty chapters_path leaves out the
// chapters tag.
struct Item {
  std::string title, description, audio_path, chapters_path;
};

// Sorted, so the comparisons do not depend on the order in which wx reports the lines.
std::vector<int> Selected(wxListBox* list) {
  wxArrayInt lines;
  list->GetSelections(lines);
  std::vector<int> selected(lines.begin(), lines.end());
  std::sort(selected.begin(), selected.end());
  return selected;
}

// Each test gets its own loopback server and a player opened over the subscription and episode
// tables. Speech, boxes, dir_ and the Said/WasSaid helpers come from DialogTest. One MP3 is made
// per suite and served at /e1.mp3 to /e4.mp3.
class PodcastsDialogTest : public testsupport::DialogTest {
 protected:
  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::MakeSine(media_->file("episode.mp3"), 660, 4.0, 44100, 1,
                                      "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0"));
    auto bytes = testsupport::ReadFileBytes(media_->file("episode.mp3"));
    // The MP3 bytes are kept in memory as a string, so every route can serve them without reading
    // the file again.
    mp3_ = new std::string(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() {
    delete mp3_;
    delete media_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    OpenPlayer({SubscriptionTableGroup(), EpisodeTableGroup()});
    // Pointing the iTunes host at the server's base URL sends directory searches to its /search
    // route.
    podcasts::Settings().ITunesHost = server_.Url("");
    for (const char* path : {"/e1.mp3", "/e2.mp3", "/e3.mp3", "/e4.mp3"})
      server_.SetRoute(path, HttpAnswer(*mp3_, "audio/mpeg"));
  }
  void TearDown() override {
    // The test hooks, downloads, settings and clock are all reset before the base teardown runs,
    // so the next test starts clean.
    SetFileQuestionForTesting({});
    SetYesNoQuestionForTesting({});
    ResetDownloadsForTesting();
    podcasts::ResetSettings();
    Library().SetClockForTesting(nullptr);
    DialogTest::TearDown();
  }

  // An RSS feed titled `title` with `items`, each dated 02 Jan 2024.
  std::string Feed(const std::string& title, const std::vector<Item>& items) {
    std::string xml =
        "<?xml version=\"1.0\"?><rss version=\"2.0\" "
        "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\"><channel><title>" +
        title + "</title>";
    for (const Item& i : items) {
      xml += "<item><title>" + i.title + "</title><description>" + i.description +
             "</description><pubDate>Tue, 02 Jan 2024 10:00:00 GMT</pubDate>"
             "<enclosure url=\"" +
             server_.Url(i.audio_path) + "\" type=\"audio/mpeg\"/>";
      if (!i.chapters_path.empty())
        xml += "<podcast:chapters url=\"" + server_.Url(i.chapters_path) +
               "\" type=\"application/json\"/>";
      xml += "</item>";
    }
    return xml + "</channel></rss>";
  }
  void ServeFeed(const std::string& path, const std::string& title,
                 const std::vector<Item>& items) {
    server_.SetRoute(path, HttpAnswer(Feed(title, items), "application/rss+xml"));
  }
  int Subscribe(const std::string& name, const std::string& path) {
    return AddPodcastSubscription(name, server_.Url(path), "");
  }
  // Waits until `text` was said (other texts may follow it: the player's own announcements).
  bool Heard(const std::string& text, int ms = 5000) {
    const bool heard = PumpUntil([&] { return WasSaid(text); }, ms);
    if (!heard) {
      std::string all;
      for (const std::string& s : shell_.spoken) all += "[" + s + "] ";
      ADD_FAILURE() << "not said: " << text << "; said: " << all;
    }
    return heard;
  }
  static std::vector<std::string> SubscriptionNames() {
    std::vector<std::string> names;
    for (const PodcastSubscription& s : ListPodcastSubscriptions()) names.push_back(s.name);
    return names;
  }
  // Runs `check` on the next text viewer, then closes it with Escape.
  void OnNextReport(wxDialog* owner, std::string* caption, std::string* text) {
    OnNextModal(
        owner,
        [caption, text](wxDialog* viewer) {
          *caption = Utf8(viewer->GetTitle());
          auto* field = Find<wxTextCtrl>(viewer, ui::kTextViewerTextId);
          *text = field ? Utf8(field->GetValue()) : "";
          EXPECT_EQ(wxWindow::FindFocus(), field);
          long from = 0, to = 0;
          if (field) field->GetSelection(&from, &to);
          EXPECT_EQ(from, 0);
          EXPECT_EQ(to, field ? field->GetLastPosition() : 0) << "the report is not selected";
          wxUIActionSimulator().Char(WXK_ESCAPE);
        },
        ui::kTextViewerDialogId);
  }

  static testsupport::TempDir* media_;
  static std::string* mp3_;
  testsupport::IcyServer server_;
};
testsupport::TempDir* PodcastsDialogTest::media_ = nullptr;
std::string* PodcastsDialogTest::mp3_ = nullptr;

// ---- The dialog ----

TEST_F(PodcastsDialogTest, TheDialogsControlsNamesAndTabs) {
  // The subscription exists before the dialog is built, so the list is filled when the dialog is
  // constructed.
  Subscribe("Loopback Cast", "/feed");
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  EXPECT_EQ(dialog->GetId(), kPodcastsDialogId);
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Podcasts");
  EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(dialog->GetMinSize(), wxSize(400, 250));
  auto* book = Find<wxNotebook>(dialog, kPodcastTabsId);
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->GetPageCount(), 2u);
  EXPECT_EQ(Utf8(book->GetPageText(0)), "Subscriptions");
  EXPECT_EQ(Utf8(book->GetPageText(1)), "Search");
  EXPECT_EQ(book->GetSelection(), 0);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  ASSERT_NE(subscriptions, nullptr);
  EXPECT_EQ(Lines(subscriptions), std::vector<std::string>{"Loopback Cast"});
  EXPECT_TRUE(Find<wxListBox>(dialog, kEpisodesListId)->HasFlag(wxLB_EXTENDED));
  auto* description = Find<wxTextCtrl>(dialog, kDescriptionId);
  ASSERT_NE(description, nullptr);
  EXPECT_TRUE(description->IsMultiLine());
  EXPECT_FALSE(description->IsEditable());
  // ExpectCaptions checks the static text in front of each control. ASSERT_NO_FATAL_FAILURE stops
  // the test if that helper's own ASSERT failed.
  ASSERT_NO_FATAL_FAILURE(ExpectCaptions(dialog, {{kSubscriptionsListId, "&Subscriptions:"},
                                                   {kEpisodesListId, "E&pisodes:"},
                                                   {kSearchEditId, "&Search iTunes:"}}));
  ASSERT_NO_FATAL_FAILURE(ExpectLabels(
      dialog,
      {{kDownloadId, "&Download"}, {kDownloadAllId, "Download &All"},
       {kExportOpmlId, "&Export OPML..."}, {kRefreshId, "&Refresh"},
       {kSearchButtonId, "Sea&rch"}, {kSubscribeId, "S&ubscribe"},
       {kImportOpmlId, "&Import OPML..."}, {kAddUrlId, "&Add URL..."},
       {wxID_CANCEL, "Close"},
       {kSubscriptionsHintId,
        "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close"},
       {kSearchHintId, "Enter = preview, Escape = close"}}));
  dialog->Destroy();

  // The Add Podcast dialog: its fields, the masked password, the hint.
  wxDialog* add = MakeAddPodcastDialog(nullptr);
  EXPECT_EQ(add->GetId(), kAddPodcastDialogId);
  EXPECT_EQ(Utf8(add->GetTitle()), "Add Podcast");
  ASSERT_NO_FATAL_FAILURE(ExpectCaptions(add, {{kFeedUrlId, "Feed &URL:"},
                                                {kUserNameId, "&Username:"},
                                                {kPasswordId, "&Password:"}}));
  // Only the password field is masked, not the user name field.
  EXPECT_TRUE(add->FindWindow(kPasswordId)->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(add->FindWindow(kUserNameId)->HasFlag(wxTE_PASSWORD));
  add->Destroy();

  // In French the texts are translated.
  SetLanguage("fr");
  dialog = MakePodcastsDialog(nullptr);
  book = Find<wxNotebook>(dialog, kPodcastTabsId);
  EXPECT_EQ(Utf8(book->GetPageText(0)), Tr("Subscriptions"));
  // Without this check, a missing French entry would make the EQ above pass trivially.
  EXPECT_NE(Tr("Subscriptions"), "Subscriptions");
  EXPECT_EQ(Utf8(dialog->FindWindow(kDownloadAllId)->GetLabel()), Tr("Download &All"));
  EXPECT_EQ(Utf8(LabelBefore(dialog->FindWindow(kEpisodesListId))->GetLabel()), Tr("E&pisodes:"));
  dialog->Destroy();
}

// ---- Loading and playing ----

TEST_F(PodcastsDialogTest, LoadShowsEpisodesAndEnterPlaysTheSelectedOnes) {
  // Three chapters, starting at 0, 1.5 and 3 s, are attached to the first episode only.
  server_.SetRoute("/chapters.json",
                   HttpAnswer(R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"Opening"},
                          {"startTime":1.5,"title":"Middle"},{"startTime":3,"title":"End"}]})",
                        "application/json"));
  // Episode One has an HTML description. In the list the tags are stripped and the paragraphs run
  // together as "First & bestSecond"; the description box ends each paragraph with "\r\n\r\n".
  ServeFeed("/feed", "Loopback Cast",
            {{"One", "<p>First &amp; best</p><p>Second</p>", "/e1.mp3", "/chapters.json"},
             {"Two", "Second episode", "/e2.mp3", ""},
             {"Three", "Third episode", "/e3.mp3", ""},
             {"Four", "Fourth episode", "/e4.mp3", ""}});
  Subscribe("Loopback Cast", "/feed");
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  auto* episodes = Find<wxListBox>(dialog, kEpisodesListId);
  auto* description = Find<wxTextCtrl>(dialog, kDescriptionId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    // Said waits for the count. "Loading episodes" was spoken before it.
    ASSERT_TRUE(Said("4 episodes"));
    EXPECT_TRUE(WasSaid("Loading episodes"));
    EXPECT_EQ(Lines(episodes),
              (std::vector<std::string>{
                  "One (02 Jan 2024) - First & bestSecond", "Two (02 Jan 2024) - Second episode",
                  "Three (02 Jan 2024) - Third episode", "Four (02 Jan 2024) - Fourth episode"}));
    EXPECT_EQ(Selected(episodes), std::vector<int>{0});
    EXPECT_EQ(Utf8(description->GetValue()), "First & best\r\n\r\nSecond\r\n\r\n");
    // A finished load moves the focus to the episodes list.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == episodes; }))
        << "the focus did not go to the episodes";

    // Shift+Down selects two; Ctrl+Down moves the caret alone and the description follows it;
    // Ctrl+Space adds the caret line.
    keys.Char(WXK_DOWN, wxMOD_SHIFT);
    ASSERT_TRUE(PumpUntil([&] { return Selected(episodes) == std::vector<int>{0, 1}; }));
    keys.Char(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return ui::ListCaret(episodes) == 2; }));
    EXPECT_EQ(Selected(episodes), (std::vector<int>{0, 1}));
    ASSERT_TRUE(PumpUntil([&] { return Utf8(description->GetValue()) == "Third episode"; }));
    keys.Char(WXK_SPACE, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return Selected(episodes) == std::vector<int>{0, 1, 2}; }));
    // Ctrl+Up at the top stays on the first line.
    for (int i = 0; i < 4; ++i) keys.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return ui::ListCaret(episodes) == 0; }));
    EXPECT_EQ(Selected(episodes), (std::vector<int>{0, 1, 2}));

    // Enter plays the three in list order, with the first one's chapter file.
    shell_.spoken.clear();
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Heard("Playing 3 episodes"));
    EXPECT_EQ(playback::ThePlaylist().entries,
              (std::vector<std::string>{server_.Url("/e1.mp3"), server_.Url("/e2.mp3"),
                                        server_.Url("/e3.mp3")}));
    // With three episodes selected, the playlist holds e1 to e3 in list order. e1 plays first, and
    // its chapter file supplies the three chapters.
    ASSERT_TRUE(PumpUntil([&] { return Playing() == server_.Url("/e1.mp3"); }));
    ASSERT_EQ(playback::Chapters().size(), 3u);
    EXPECT_EQ(playback::Chapters()[1].title, "Middle");
    EXPECT_DOUBLE_EQ(playback::Chapters()[1].start, 1.5);
    // Playing does not close the dialog.
    EXPECT_TRUE(dialog->IsModal());

    // One selected episode: "Playing".
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return Selected(episodes) == std::vector<int>{1}; }));
    shell_.spoken.clear();
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Heard("Playing"));
    EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{server_.Url("/e2.mp3")});
    // Enter with the caret on a line that is not selected plays the selected ones.
    keys.Char(WXK_DOWN, wxMOD_SHIFT);
    ASSERT_TRUE(PumpUntil([&] { return Selected(episodes) == std::vector<int>{1, 2}; }));
    keys.Char(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return ui::ListCaret(episodes) == 3; }));
    shell_.spoken.clear();
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Heard("Playing 2 episodes"));
    EXPECT_EQ(playback::ThePlaylist().entries,
              (std::vector<std::string>{server_.Url("/e2.mp3"), server_.Url("/e3.mp3")}));
    EXPECT_EQ(Selected(episodes), (std::vector<int>{1, 2}));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

TEST_F(PodcastsDialogTest, AFeedThatFailsShowsItsReport) {
  // /gone has no route, so the server answers 404. The /empty feed's only item has no enclosure.
  Subscribe("Gone", "/gone");
  server_.SetRoute("/empty", HttpAnswer("<rss><channel><title>Empty</title><item><title>No audio"
                                  "</title></item></channel></rss>",
                                  "application/rss+xml"));
  Subscribe("Empty", "/empty");
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  std::string caption, report;
  int result = RunModal(dialog, [&] {
    // Empty is listed before Gone, even though Gone was subscribed first.
    ASSERT_EQ(Lines(subscriptions), (std::vector<std::string>{"Empty", "Gone"}));
    wxUIActionSimulator keys;
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 1; }));
    // Armed before Enter, because the failed load opens the report modally from inside this loop.
    OnNextReport(dialog, &caption, &report);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }));
    EXPECT_TRUE(WasSaid("Failed to load episodes"));
    EXPECT_EQ(caption, "Podcast Load Failed");
    EXPECT_NE(report.find("Feed URL:\r\n" + server_.Url("/gone")), std::string::npos) << report;
    EXPECT_NE(report.find("HTTP status: 404"), std::string::npos) << report;
    // A feed whose items have no audio: the report counts them.
    KeyboardTo(dialog);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    caption.clear();
    keys.Char(WXK_UP);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 0; }));
    OnNextReport(dialog, &caption, &report);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }));
    EXPECT_NE(report.find("<item> tags in XML: 1"), std::string::npos) << report;
    // The report counts the one item tag but extracts no episodes from it, because the item has no
    // audio URL.
    EXPECT_NE(report.find("Episodes extracted (had audio URL + title): 0"), std::string::npos);
    KeyboardTo(dialog);
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

TEST_F(PodcastsDialogTest, EscapeStopsALoadWhileTheDialogAnswersKeys) {
  // A silent route accepts the request but never answers, so the load hangs for as long as the
  // test needs.
  testsupport::IcyRoute silent;
  silent.kind = testsupport::IcyRoute::Kind::Silent;
  server_.SetRoute("/never", silent);
  Subscribe("Never", "/never");
  ServeFeed("/feed", "Loopback Cast", {{"One", "First", "/e1.mp3", ""}});
  Subscribe("Quick", "/feed");
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* book = Find<wxNotebook>(dialog, kPodcastTabsId);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  auto* episodes = Find<wxListBox>(dialog, kEpisodesListId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("Loading episodes"));
    // The request hangs; the dialog goes on answering keys.
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == 1; }, 2000))
        << "Ctrl+Tab went unanswered";
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    // Escape stops the load, which then says nothing more; the dialog stays.
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(Said("Cancelled"));
    EXPECT_TRUE(dialog->IsModal());
    shell_.spoken.clear();
    // Half a second of silence shows that the cancelled request does not report anything late.
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(shell_.spoken.empty());
    EXPECT_EQ(episodes->GetCount(), 0u);

    // A load that replaces one still waiting: only the new one is answered.
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("Loading episodes"));
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 1; }));
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("1 episodes"));
    EXPECT_EQ(episodes->GetCount(), 1u);
    // With nothing pending, Escape closes.
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  // After the dialog closes, every connection, including the one that hung, must be closed within
  // 3 s.
  EXPECT_TRUE(PumpUntil([&] { return server_.OpenConnections() == 0; }, 3000))
      << server_.OpenConnections();
}

TEST_F(PodcastsDialogTest, NewEpisodesAreSaidOnOpeningAndListedFirst) {
  ServeFeed("/feed", "Loopback Cast",
            {{"Older", "o", "/e1.mp3", ""}, {"Newest", "n", "/e2.mp3", ""}});
  const int id = Subscribe("Loopback Cast", "/feed");
  // A refresh saw the older episode first, then the newest one appeared.
  PodcastEpisode older;
  older.title = "Older";
  older.audio_url = server_.Url("/e1.mp3");
  PodcastEpisode newest = older;
  newest.title = "Newest";
  newest.audio_url = server_.Url("/e2.mp3");
  // The first record returns 0 new episodes and the second returns 1, for Newest. Opening the
  // dialog then announces that one.
  ASSERT_EQ(RecordFetchedEpisodes(id, {older}), 0);
  ASSERT_EQ(RecordFetchedEpisodes(id, {older, newest}), 1);
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* episodes = Find<wxListBox>(dialog, kEpisodesListId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(Heard("1 new episode in Loopback Cast"));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("2 episodes"));
    ASSERT_EQ(episodes->GetCount(), 2u);
    // rfind(..., 0) == 0 is a prefix test: the newest episode is listed first.
    EXPECT_EQ(Utf8(episodes->GetString(0)).rfind("Newest", 0), 0u) << Utf8(episodes->GetString(0));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  // Said once: the next opening is quiet.
  shell_.spoken.clear();
  dialog = MakePodcastsDialog(nullptr);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(shell_.spoken.empty());
  dialog->Destroy();
}

// ---- Subscriptions ----

TEST_F(PodcastsDialogTest, RefreshMakesASubscriptionCurrentForItsDownloads) {
  ServeFeed("/first", "First", {{"Shared Title", "a", "/e1.mp3", ""}});
  ServeFeed("/second", "Second", {{"Shared Title", "b", "/e2.mp3", ""}});
  // The clock reads 1000 when the subscriptions are made and 5000 afterwards. So after F5 only the
  // refreshed subscription carries 5000.
  Library().SetClockForTesting([] { return int64_t{1000}; });
  Subscribe("AC/DC", "/first");
  Subscribe("Second Cast", "/second");
  Library().SetClockForTesting([] { return int64_t{5000}; });
  testsupport::TempDir downloads;
  podcasts::Settings().DownloadsPath = downloads.path().string();
  // OrganizeByFeed puts each download in a folder named after its subscription. Both feeds use the
  // same episode title, and the two folders keep the files apart.
  podcasts::Settings().OrganizeByFeed = true;
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    wxUIActionSimulator keys;
    // Nothing loaded yet.
    keys.Char('A', wxMOD_ALT);
    ASSERT_TRUE(Said("No episodes loaded")) << "Alt+A did not press Download All";
    // Enter loads the first subscription, AC/DC, and moves the focus to the episodes. The focus is
    // then put back before Down.
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("1 episodes"));
    // F5 on the second subscription loads it and makes it current: its episode goes to its own
    // folder.
    subscriptions->SetFocus();
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 1; }));
    // F5 loads the second subscription and makes it current, so Download All targets its episodes.
    keys.Char(WXK_F5);
    ASSERT_TRUE(Said("1 episodes"));
    EXPECT_EQ(wxWindow::FindFocus(), subscriptions);  // a refresh leaves the focus
    EXPECT_EQ(ListPodcastSubscriptions()[1].last_updated, 5000);
    EXPECT_EQ(ListPodcastSubscriptions()[0].last_updated, 1000);
    shell_.spoken.clear();
    keys.Char('A', wxMOD_ALT);
    ASSERT_TRUE(Heard("Downloading 1 episodes"));
    const auto second = downloads.path() / "Second Cast" / "Shared Title.mp3";
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(second); }, 10000));
    ASSERT_TRUE(Heard("Download complete", 10000));
    // Download of the selected one: it is there already.
    keys.Char('D', wxMOD_ALT);
    // Alt+D on the episode that was just saved finds the file and plans nothing.
    ASSERT_TRUE(Said("All selected episodes already downloaded"));
    // The first feed's name is made file-safe.
    subscriptions->SetFocus();
    keys.Char(WXK_UP);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 0; }));
    keys.Char(WXK_F5);
    ASSERT_TRUE(Said("1 episodes"));
    shell_.spoken.clear();
    keys.Char('D', wxMOD_ALT);
    ASSERT_TRUE(Heard("Downloading"));
    // The slash in "AC/DC" becomes '_' in the folder name "AC_DC".
    EXPECT_TRUE(PumpUntil(
        [&] { return std::filesystem::exists(downloads.path() / "AC_DC" / "Shared Title.mp3"); },
        10000));
    // Without a downloads folder nothing is planned.
    podcasts::Settings().DownloadsPath.clear();
    keys.Char('D', wxMOD_ALT);
    ASSERT_TRUE(Said("Please set a downloads folder in Options"));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

TEST_F(PodcastsDialogTest, UnsubscribeMoveExportAndImport) {
  Subscribe("Alpha", "/a");
  // A query string with '&' checks that the feed URL survives the OPML export and import
  // unchanged.
  Subscribe("Beta", "/b?x=1&y=2");
  Subscribe("Gamma", "/c");
  std::string asked_path;
  // The file question always returns asked_path. The yes/no hook records the question and its
  // caption and returns answer.
  SetFileQuestionForTesting([&](wxWindow*, bool) { return asked_path; });
  std::string question, question_caption;
  bool answer = false;
  SetYesNoQuestionForTesting([&](wxWindow*, const std::string& text, const std::string& caption) {
    question = text;
    question_caption = caption;
    return answer;
  });
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  int result = RunModal(dialog, [&] {
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    wxUIActionSimulator keys;
    // Ctrl+Up on the first does nothing; the third moved up is below the first.
    keys.Char(WXK_UP, wxMOD_CONTROL);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(shell_.spoken.empty());
    keys.Char(WXK_DOWN);
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return subscriptions->GetSelection() == 2; }));
    // Gamma moves from index 2 to 1, which is said as "below Alpha", then to 0, "to top". The
    // stored order changes too.
    keys.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(Said("Gamma moved below Alpha"));
    keys.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(Said("Gamma moved to top"));
    EXPECT_EQ(Lines(subscriptions), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    EXPECT_EQ(SubscriptionNames(), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    EXPECT_EQ(subscriptions->GetSelection(), 0);

    // Export, then import the same file: every feed is there already.
    asked_path = dir_.file("subs.opml");
    keys.Char('E', wxMOD_ALT);
    ASSERT_TRUE(Said("Exported 3 subscriptions")) << "Alt+E did not press Export OPML";
    // The Import OPML button sits on the Search tab, so the tab is switched before Alt+I.
    Find<wxNotebook>(dialog, kPodcastTabsId)->SetSelection(1);
    keys.Char('I', wxMOD_ALT);
    // All three feeds in the file are already subscribed, so every one is skipped.
    ASSERT_TRUE(Said("Imported 0 feeds, 3 skipped")) << "Alt+I did not press Import OPML";
    EXPECT_TRUE(WasSaid("Importing feeds"));
    asked_path = dir_.file("missing.opml");
    keys.Char('I', wxMOD_ALT);
    ASSERT_TRUE(Said("No feeds found in file"));
    Find<wxNotebook>(dialog, kPodcastTabsId)->SetSelection(0);
    subscriptions->SetFocus();

    // Delete asks first; No keeps the subscription, Yes removes it.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    // The first Delete is answered No, so the list keeps all three subscriptions.
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return !question.empty(); }));
    EXPECT_EQ(question, "Unsubscribe from \"Gamma\"?");
    EXPECT_EQ(question_caption, "Unsubscribe");
    EXPECT_EQ(subscriptions->GetCount(), 3u);
    answer = true;
    keys.Char(WXK_DELETE);
    ASSERT_TRUE(Said("Unsubscribed"));
    EXPECT_EQ(Lines(subscriptions), (std::vector<std::string>{"Alpha", "Beta"}));
    // The file brings it back, and only it.
    asked_path = dir_.file("subs.opml");
    Find<wxNotebook>(dialog, kPodcastTabsId)->SetSelection(1);
    keys.Char('I', wxMOD_ALT);
    // Importing the file again adds back only Gamma, at the end of the list, and skips the two
    // feeds already there.
    ASSERT_TRUE(Said("Imported 1 feeds, 2 skipped"));
    EXPECT_EQ(Lines(subscriptions), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(ListPodcastSubscriptions()[1].feed_url, server_.Url("/b?x=1&y=2"));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
}

// ---- The Search tab ----

TEST_F(PodcastsDialogTest, SearchPreviewAndSubscribe) {
  ServeFeed("/found", "Found Cast",
            {{"Newest", "n", "/e3.mp3", ""}, {"Older", "o", "/e4.mp3", ""}});
  // Two results. The second has no artist, and its feed /nothing has no route.
  server_.SetRoute(
      "/search",
      HttpAnswer(R"({"resultCount":2,"results":[{"collectionName":"Found Cast","feedUrl":")" +
               server_.Url("/found") +
               R"(","artistName":"Loop Artist"},{"collectionName":"No Episodes","feedUrl":")" +
               server_.Url("/nothing") + R"("}]})",
           "application/json"));
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* results = Find<wxListBox>(dialog, kResultsListId);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    auto* field = Find<wxTextCtrl>(dialog, kSearchEditId);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == field; }));
    // Nothing selected yet.
    keys.Char('U', wxMOD_ALT);
    ASSERT_TRUE(Said("Select a podcast first")) << "Alt+U did not press Subscribe";
    field->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == field; }));
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("Enter a search term"));
    field->ChangeValue("loop cast");
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("2 results"));
    EXPECT_TRUE(WasSaid("Searching"));
    // A result line is "name - artist", and the artist part is left out when the result has none.
    EXPECT_EQ(Lines(results),
              (std::vector<std::string>{"Found Cast - Loop Artist", "No Episodes"}));
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == results; }));
    // Enter previews the first episode; nothing is subscribed.
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Heard("Playing"));
    EXPECT_TRUE(WasSaid("Loading preview"));
    EXPECT_EQ(playback::ThePlaylist().entries, std::vector<std::string>{server_.Url("/e3.mp3")});
    EXPECT_EQ(subscriptions->GetCount(), 0u);
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return results->GetSelection() == 1; }));
    keys.Char(WXK_RETURN);
    // /nothing has no route, so the preview finds no episodes.
    ASSERT_TRUE(Said("No episodes found"));
    // Subscribe, twice.
    keys.Char(WXK_UP);
    ASSERT_TRUE(PumpUntil([&] { return results->GetSelection() == 0; }));
    keys.Char('U', wxMOD_ALT);
    ASSERT_TRUE(Said("Subscribed"));
    EXPECT_EQ(Lines(subscriptions), std::vector<std::string>{"Found Cast"});
    EXPECT_EQ(ListPodcastSubscriptions()[0].feed_url, server_.Url("/found"));
    keys.Char('U', wxMOD_ALT);
    // A second subscribe to the same feed is refused.
    ASSERT_TRUE(Said("Already subscribed or failed"));
    // A directory that finds nothing.
    field->SetFocus();
    field->ChangeValue("nothing at all");
    PumpUntil([&] { return wxWindow::FindFocus() == field; }, 500);
    // The route is replaced before Enter, so the second search gets an empty result list.
    server_.SetRoute("/search", HttpAnswer(R"({"resultCount":0,"results":[]})", "application/json"));
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(Said("No results"));
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  std::vector<std::string> searches;
  for (const auto& r : server_.Requests()) {
    if (r.path.rfind("/search", 0) == 0) searches.push_back(r.path);
  }
  // Spaces in the search term become '+', and media=podcast&limit=25 is added to every search.
  EXPECT_EQ(searches,
            (std::vector<std::string>{"/search?term=loop+cast&media=podcast&limit=25",
                                      "/search?term=nothing+at+all&media=podcast&limit=25"}));
}

TEST_F(PodcastsDialogTest, CredentialsServeTheAddingFetchOnly) {
  // This route answers only requests that carry basic auth for listener:pa55.
  testsupport::IcyRoute locked =
      HttpAnswer(Feed("Private Cast", {{"Secret", "s", "/e1.mp3", ""}}), "application/rss+xml");
  locked.basic_auth = "listener:pa55";
  server_.SetRoute("/private", locked);
  wxDialog* dialog = MakePodcastsDialog(nullptr);
  auto* subscriptions = Find<wxListBox>(dialog, kSubscriptionsListId);
  std::string caption, report;
  int result = RunModal(dialog, [&] {
    wxUIActionSimulator keys;
    Find<wxNotebook>(dialog, kPodcastTabsId)->SetSelection(1);
    // An empty address is refused with a warning; the dialog stays.
    OnNextModal(dialog, [&](wxDialog* add) {
      EXPECT_EQ(wxWindow::FindFocus(), add->FindWindow(kFeedUrlId));
      wxUIActionSimulator inner;
      inner.Text("   ");
      inner.Char(WXK_RETURN);
      EXPECT_TRUE(PumpUntil([&] { return shell_.boxes.size() == 1; }, 2000));
      EXPECT_TRUE(add->IsModal());
      Find<wxTextCtrl>(add, kFeedUrlId)->ChangeValue("  " + server_.Url("/private") + "\t");
      Find<wxTextCtrl>(add, kUserNameId)->ChangeValue("listener");
      Find<wxTextCtrl>(add, kPasswordId)->ChangeValue("pa55");
      inner.Char(WXK_RETURN);
    });
    keys.Char('A', wxMOD_ALT);
    ASSERT_TRUE(Said("Podcast added", 8000)) << "Alt+A did not press Add URL";
    EXPECT_TRUE(WasSaid("Fetching feed"));
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_EQ(shell_.boxes[0].text, "Please enter a feed URL.");
    EXPECT_EQ(shell_.boxes[0].caption, "Add Podcast");
    EXPECT_EQ(Lines(subscriptions), std::vector<std::string>{"Private Cast"});
    EXPECT_EQ(ListPodcastSubscriptions()[0].feed_url, server_.Url("/private"));
    // Loaded later, the feed is asked for without them and refuses.
    KeyboardTo(dialog);
    keys.Char(WXK_TAB, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == subscriptions; }));
    OnNextReport(dialog, &caption, &report);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }));
    EXPECT_TRUE(WasSaid("Failed to load episodes"));
    EXPECT_EQ(caption, "Podcast Load Failed");
    EXPECT_NE(report.find("HTTP status: 401"), std::string::npos) << report;
    // A wrong password when adding: the fetch report.
    KeyboardTo(dialog);
    Find<wxNotebook>(dialog, kPodcastTabsId)->SetSelection(1);
    caption.clear();
    OnNextModal(dialog, [&](wxDialog* add) {
      Find<wxTextCtrl>(add, kFeedUrlId)->ChangeValue(server_.Url("/private"));
      Find<wxTextCtrl>(add, kUserNameId)->ChangeValue("listener");
      Find<wxTextCtrl>(add, kPasswordId)->ChangeValue("wrong");
      // Armed inside the add script, so the hook is in place when the report opens after this
      // dialog closes.
      OnNextReport(dialog, &caption, &report);  // the report comes once this dialog is gone
      wxUIActionSimulator().Char(WXK_RETURN);
    });
    keys.Char('A', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }, 8000));
    EXPECT_TRUE(WasSaid("Failed to fetch feed"));
    EXPECT_EQ(caption, "Podcast Fetch Failed");
    KeyboardTo(dialog);
    keys.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  dialog->Destroy();
  // The first request of the add carried the credentials; the later load did not.
  int with = 0, without = 0;
  for (const auto& r : server_.Requests()) {
    if (r.path != "/private") continue;
    (r.headers.count("authorization") ? with : without)++;
  }
  EXPECT_GE(with, 2);
  EXPECT_GE(without, 1);
}

// ---- Ctrl+Shift+P ----

TEST_F(PodcastsDialogTest, TheCommandOpensTheDialog) {
  // The frame is the parent that the command must give the dialog. OnNextModal with a null owner
  // catches the dialog, and DispatchCommand returns once Escape has closed it.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(0, 0), wxSize(500, 400));
  frame->Show();
  KeyboardTo(frame);
  bool opened = false;
  OnNextModal(nullptr, [&](wxDialog* dialog) {
    opened = dialog->GetId() == kPodcastsDialogId && dialog->GetParent() == frame;
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  app::DispatchCommand({cmd::kPodcasts, 0, frame});
  EXPECT_TRUE(opened);
  frame->Destroy();
}

}  // namespace

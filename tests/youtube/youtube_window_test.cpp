// The YouTube window on a real wx window under Xvfb, with a fake yt-dlp script and the Data API
// on a loopback server. Keys are real X key presses (XTest). Searches run on a worker: the
// window answers keys while one is pending, and Escape stops it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <wx/uiaction.h>
#include <wx/wx.h>

#include "dialog_test.h"
#include "fake_ytdlp.h"
#include "http_fetch.h"
#include "icy_server.h"
#include "user_folders_env.h"
#include "youtube_cache.h"
#include "youtube_cache_command.h"
#include "youtube_player.h"
#include "youtube_settings.h"
#include "youtube_window.h"

using testsupport::ExpectCaptions;
using testsupport::ExpectLabels;
using testsupport::FakeYtDlp;
using testsupport::Find;
using testsupport::FlatEntry;
using testsupport::KeyboardTo;
using testsupport::Lines;
using testsupport::PumpUntil;
using testsupport::Utf8;
using namespace youtube;

namespace {


class YouTubeWindowTest : public testsupport::DialogTest {
 protected:
  void SetUp() override {
    OpenPlayer({});
    // Downloads and the cache go to this test's folders, never the user's.
    folders_.emplace(dir_, false);
    youtube::ResetSettings();
    youtube::Settings().YtdlpPath = fake_.path();
    youtube::ResetYouTubeState();
    owner_ = new wxFrame(nullptr, wxID_ANY, "Sonderlane");
    owner_->Show();
  }
  void TearDown() override {
    if (wxDialog* w = YouTubeWindow()) w->Destroy();
    owner_->Destroy();
    wxTheApp->ProcessPendingEvents();
    youtube::SetYtDlpTimeoutForTesting(0);
    youtube::StopYouTubeDownloads();
    youtube::SetClearCacheQuestionForTesting({});
    youtube::ResetSettings();
    folders_.reset();
    DialogTest::TearDown();
  }

  // Opens the window and puts the keyboard in it.
  wxDialog* Open() {
    OpenYouTubeWindow(owner_);
    wxDialog* w = YouTubeWindow();
    if (w) KeyboardTo(w);
    return w;
  }
  // Types `text` in the search box (which has the focus) and presses Enter.
  void Submit(wxDialog* w, const std::string& text) {
    Find<wxTextCtrl>(w, kYouTubeQueryId)->SetFocus();
    PumpUntil([] { return false; }, 50);
    Find<wxTextCtrl>(w, kYouTubeQueryId)->ChangeValue(wxString::FromUTF8(text));
    keys_.Char(WXK_RETURN);
  }
  wxListBox* List(wxDialog* w) { return Find<wxListBox>(w, kYouTubeResultsId); }

  std::optional<testsupport::UserFoldersIn> folders_;
  FakeYtDlp fake_{dir_};
  wxFrame* owner_ = nullptr;
  wxUIActionSimulator keys_;
};

TEST_F(YouTubeWindowTest, WithoutYtDlpTheWindowDoesNotOpenAndSaysWhy) {
  youtube::Settings().YtdlpPath = dir_.file("nowhere/yt-dlp");
  OpenYouTubeWindow(owner_);
  EXPECT_EQ(YouTubeWindow(), nullptr);
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].text, "yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab.");
  EXPECT_EQ(shell_.boxes[0].caption, "YouTube");
  EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Warning);
}

TEST_F(YouTubeWindowTest, SearchResultsPlayAndEscapeCloses) {
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "First song", "Band", "212.0"), "garbage line",
                   FlatEntry("bbbbbbbbbbb", "Second song", "Other", "3725")});
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Utf8(w->GetTitle()), "YouTube");
  ExpectCaptions(w, {{kYouTubeQueryId, "&Search or paste URL:"}, {kYouTubeResultsId, "&Results:"}});
  ExpectLabels(w, {{kYouTubeLoadMoreId, "&Load More"}, {kYouTubeDownloadId, "&Download"}, {wxID_CANCEL, "Close"}});
  EXPECT_EQ(wxWindow::FindFocus(), w->FindWindow(kYouTubeQueryId));
  // A second open brings the same window forward.
  OpenYouTubeWindow(owner_);
  EXPECT_EQ(YouTubeWindow(), w);

  Submit(w, "rock \"n\" roll | 100%");
  ASSERT_TRUE(Said("2 results"));
  EXPECT_TRUE(WasSaid("Searching"));
  EXPECT_EQ(Lines(List(w)), (std::vector<std::string>{"First song - Band [3:32]", "Second song - Other [1:02:05]"}));
  EXPECT_EQ(fake_.Args().back(), "ytsearch25:rock n roll  100");
  EXPECT_FALSE(w->FindWindow(kYouTubeLoadMoreId)->IsEnabled());  // yt-dlp gives no next page

  // Enter on a result plays its video and Download saves it, each through yt-dlp (the fake one
  // writes no file: both fail, and say so, while the window keeps the focus).
  List(w)->SetFocus();
  List(w)->SetSelection(1);
  PumpUntil([] { return false; }, 50);
  shell_.spoken.clear();
  keys_.Char(WXK_RETURN);
  ASSERT_TRUE(Said("Failed to play this video"));
  EXPECT_TRUE(WasSaid("Downloading audio"));
  EXPECT_EQ(fake_.Args().back(), "https://www.youtube.com/watch?v=bbbbbbbbbbb");
  shell_.spoken.clear();
  wxCommandEvent download(wxEVT_BUTTON, kYouTubeDownloadId);
  w->FindWindow(kYouTubeDownloadId)->GetEventHandler()->ProcessEvent(download);
  EXPECT_TRUE(Said("Download failed"));
  EXPECT_TRUE(WasSaid("Downloading"));
  // The downloads' progress is asked for here with the main window's key.
  keys_.Char('y', wxMOD_CONTROL | wxMOD_SHIFT);
  EXPECT_TRUE(Said("No download in progress"));

  keys_.Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([] { return YouTubeWindow() == nullptr; }));
}

TEST_F(YouTubeWindowTest, APendingSearchLeavesTheWindowAnsweringAndEscapeStopsIt) {
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "Late", "Band", "10")}, 3);
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  Submit(w, "slow words");
  ASSERT_TRUE(Said("Searching", 1000));
  // While yt-dlp runs, keys still reach the window: typing changes the search box.
  auto* query = Find<wxTextCtrl>(w, kYouTubeQueryId);
  query->SetFocus();
  query->SetInsertionPointEnd();
  keys_.Char('x');
  EXPECT_TRUE(PumpUntil([&] { return Utf8(query->GetValue()) == "slow wordsx"; }, 1000));
  keys_.Char(WXK_ESCAPE);
  ASSERT_TRUE(Said("Cancelled", 1000));
  EXPECT_NE(YouTubeWindow(), nullptr);  // the first Escape only stopped the search
  PumpUntil([] { return false; }, 3500);  // past the end yt-dlp would have had
  EXPECT_EQ(LastSpoken(), "Cancelled");
  EXPECT_EQ(List(w)->GetCount(), 0u);
  keys_.Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([] { return YouTubeWindow() == nullptr; }));
}

TEST_F(YouTubeWindowTest, AHangingYtDlpIsEndedWithASpokenError) {
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "Never", "Band", "10")}, 30);
  youtube::SetYtDlpTimeoutForTesting(700);
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  Submit(w, "hang");
  EXPECT_TRUE(Said("yt-dlp did not answer in time", 5000));
  EXPECT_EQ(List(w)->GetCount(), 0u);
}

TEST_F(YouTubeWindowTest, AddressesLoadAPlaylistOrHandOnAVideo) {
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "One", "A", "61"), FlatEntry("bbbbbbbbbbb", "Two", "B", "62")});
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  Submit(w, "https://www.youtube.com/watch?v=zzzzzzzzzzz&list=PLabc&index=3");
  ASSERT_TRUE(Said("Playlist loaded"));
  EXPECT_EQ(fake_.Args().back(), "https://www.youtube.com/playlist?list=PLabc");
  EXPECT_EQ(List(w)->GetCount(), 2u);
  EXPECT_FALSE(w->FindWindow(kYouTubeLoadMoreId)->IsEnabled());

  // An empty playlist is loaded too.
  fake_.SetOutput({});
  shell_.spoken.clear();
  Submit(w, "https://www.youtube.com/playlist?list=PLempty");
  ASSERT_TRUE(Said("Playlist loaded"));
  EXPECT_EQ(List(w)->GetCount(), 0u);

  // A video plays at once: yt-dlp is asked for its audio, not to search for it.
  fake_.SetOutput({FlatEntry("ccccccccccc", "Unwanted", "C", "1")});
  shell_.spoken.clear();
  Submit(w, "https://youtu.be/dQw4w9WgXcQ?t=1");
  ASSERT_TRUE(Said("Failed to play this video"));
  EXPECT_EQ(fake_.Args().back(), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");

  // A channel address is searched for as words; nothing found is said so.
  fake_.SetOutput({"ERROR: nothing"});
  shell_.spoken.clear();
  Submit(w, "https://www.youtube.com/@somebody");
  ASSERT_TRUE(Said("No results or search failed"));
  EXPECT_EQ(fake_.Args().back(), "ytsearch25:https://www.youtube.com/@somebody");
}

TEST_F(YouTubeWindowTest, ApiPagesLoadMoreUntilTheLastPage) {
  testsupport::IcyServer server;
  ASSERT_TRUE(server.ok());
  net::SetDefaultFetchTimeouts({2000, 4000});
  youtube::Settings().ApiKey = "key";
  youtube::Settings().ApiHost = server.Url("");
  auto item = [](const std::string& id, const std::string& title) {
    return R"({"id": {"videoId": ")" + id + R"("}, "snippet": {"title": ")" + title + R"(", "channelTitle": "Ch"}})";
  };
  server.SetRoute("/youtube/v3/search",
                  testsupport::HttpAnswer(R"({"nextPageToken": "P2", "items": [)" + item("aaaaaaaaaaa", "A") + "," +
                                              item("bbbbbbbbbbb", "B") + "]}",
                                          "application/json"));
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  Submit(w, "api words");
  ASSERT_TRUE(Said("2 results"));
  EXPECT_TRUE(w->FindWindow(kYouTubeLoadMoreId)->IsEnabled());
  EXPECT_TRUE(fake_.Args().empty());

  server.SetRoute("/youtube/v3/search",
                  testsupport::HttpAnswer(R"({"items": [)" + item("ccccccccccc", "C") + "]}", "application/json"));
  List(w)->SetSelection(1);
  shell_.spoken.clear();
  wxCommandEvent more(wxEVT_BUTTON, kYouTubeLoadMoreId);
  w->FindWindow(kYouTubeLoadMoreId)->GetEventHandler()->ProcessEvent(more);
  ASSERT_TRUE(Said("1 more loaded"));
  EXPECT_TRUE(WasSaid("Loading more"));
  EXPECT_EQ(Lines(List(w)), (std::vector<std::string>{"A - Ch", "B - Ch", "C - Ch"}));
  EXPECT_EQ(List(w)->GetSelection(), 1);  // the caret stays where the user was
  EXPECT_NE(server.Requests().back().path.find("&pageToken=P2"), std::string::npos);
  EXPECT_FALSE(w->FindWindow(kYouTubeLoadMoreId)->IsEnabled());
  net::SetDefaultFetchTimeouts(net::FetchTimeouts{});
}

TEST_F(YouTubeWindowTest, FrenchTexts) {
  SetLanguage("fr");
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "Un", "A", "61")});
  wxDialog* w = Open();
  ASSERT_NE(w, nullptr);
  ExpectCaptions(w, {{kYouTubeQueryId, "&Rechercher ou coller une URL :"}});
  Submit(w, "mots");
  EXPECT_TRUE(Said("1 résultats"));
}

// Help, Clear YouTube cache: the size asked about, the files removed counted (markers too).
TEST_F(YouTubeWindowTest, ClearingTheCacheAsksAndCounts) {
  const std::string cache = dir_.file("cache") + "/Sonderlane/YouTubeCache/";
  testsupport::Run("mkdir -p '" + cache + "'");
  testsupport::WriteFileBytes(cache + "yt-a.m4a", std::string(1048576 + 104858, 'a'));
  testsupport::WriteFileBytes(cache + "yt-a.v2", "");
  std::vector<std::string> asked;
  bool answer = false;
  youtube::SetClearCacheQuestionForTesting([&](wxWindow*, const std::string& text, const std::string& caption) {
    asked.push_back(caption + ": " + text);
    return answer;
  });
  youtube::ClearYouTubeCacheCommand(owner_);
  EXPECT_EQ(asked, std::vector<std::string>{"Clear YouTube cache: Clear all cached YouTube audio?\n\n1.1 MB"});
  EXPECT_TRUE(shell_.boxes.empty()) << "No: nothing removed, nothing shown";
  answer = true;
  youtube::ClearYouTubeCacheCommand(owner_);
  ASSERT_EQ(shell_.boxes.size(), 1u);
  EXPECT_EQ(shell_.boxes[0].text, "Removed 2 cached files.");
  EXPECT_EQ(shell_.boxes[0].caption, "Clear YouTube cache");
  EXPECT_EQ(shell_.boxes[0].icon, shell::Icon::Information);
  EXPECT_EQ(youtube::YouTubeCacheSize(), 0u);
}

}  // namespace

// YouTube searches and playlists: the addresses recognised, yt-dlp's JSON lines (recorded ones
// from the shared corpus too) read by a fake yt-dlp script, the argument vector it gets, its
// time-out and cancelling, and the Data API on a loopback server (pages, an error answer, a dead
// server, the fallback to yt-dlp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fake_ytdlp.h"
#include "http_fetch.h"
#include "icy_server.h"
#include "media.h"
#include "youtube_search.h"

using testsupport::FakeYtDlp;
using testsupport::FlatEntry;
using namespace youtube;

namespace youtube {
// GoogleTest finds this PrintTo by argument-dependent lookup and uses it to print results in
// failure messages, instead of raw bytes.
void PrintTo(const YouTubeResult& r, std::ostream* os) {
  *os << "{" << r.id << ", " << r.title << ", " << r.channel << ", " << r.duration << "}";
}
}  // namespace youtube

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time in seconds, used to bound how long a time-out or cancel takes.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Addresses and texts ----

TEST(YouTubeUrl, IdentifiersOfVideosPlaylistsShortLinksAndChannels) {
  struct Case {
    const char* text;
    bool address;
    const char* id;
    bool playlist, channel;
  } cases[] = {
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", true, "dQw4w9WgXcQ", false, false},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s", true, "dQw4w9WgXcQ", false, false},
      {"https://youtu.be/dQw4w9WgXcQ?si=abc", true, "dQw4w9WgXcQ", false, false},
      {"youtu.be/abc#x", true, "abc", false, false},
      // "list=" wins over "v=": the playlist opens.
      {"https://www.youtube.com/watch?v=abc&list=PL123&index=2", true, "PL123", true, false},
      {"https://www.youtube.com/playlist?list=PLoop#top", true, "PLoop", true, false},
      {"https://www.youtube.com/channel/UCcRSMoQqXc/videos", true, "UCcRSMoQqXc", false, true},
      {"https://www.youtube.com/@somebody?x=1", true, "somebody", false, true},
      {"https://www.youtube.com/", true, "", false, false},
      {"lofi beats to study to", false, "", false, false},
      {"youtube.co", false, "", false, false},  // neither domain
      {"youtu.be", true, "", false, false},      // an address, naming nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeYouTubeAddress(c.text), c.address) << c.text;
    // A fresh ParsedUrl for each case, so a failed parse is seen to leave its fields empty and
    // false.
    ParsedUrl url;
    EXPECT_EQ(ParseYouTubeUrl(c.text, &url), *c.id != '\0') << c.text;
    EXPECT_EQ(url.id, c.id) << c.text;
    EXPECT_EQ(url.is_playlist, c.playlist) << c.text;
    EXPECT_EQ(url.is_channel, c.channel) << c.text;
  }
}

TEST(YouTubeText, StrippingEncodingDurationsAndLines) {
  // Quotes, %, &, <, >, ^ and | are deleted rather than replaced, so the spaces around them
  // remain: "50% & <c>" becomes "50  c".
  EXPECT_EQ(StripShellChars(R"(a "b" 50% & <c> ^d| e)"), "a b 50  c d e");
  // Spaces, & and / are percent-encoded, each byte of a multi-byte character separately, while ~
  // is left as it is.
  EXPECT_EQ(PercentEncode("rock & roll é/~"), "rock%20%26%20roll%20%C3%A9%2F~");
  EXPECT_EQ(FormatDuration(212.0), "3:32");
  // 59.6 seconds is rounded to 60 before splitting, giving 1:00, not 0:59.
  EXPECT_EQ(FormatDuration(59.6), "1:00");
  EXPECT_EQ(FormatDuration(3600), "1:00:00");
  // 36125 seconds is 10 hours, 2 minutes and 5 seconds. The minutes and seconds get two digits,
  // but the leading field gets none.
  EXPECT_EQ(FormatDuration(36125), "10:02:05");
  EXPECT_EQ(FormatDuration(0), "0:00");
  // A negative duration gives no text at all.
  EXPECT_EQ(FormatDuration(-1), "");
  // The channel follows " - " and the duration is in brackets, and each is left out when empty.
  EXPECT_EQ(ResultLine({"id", "Song", "Band", "3:32"}), "Song - Band [3:32]");
  EXPECT_EQ(ResultLine({"id", "Song", "", ""}), "Song");
  EXPECT_EQ(ResultLine({"id", "Song", "", "1:02"}), "Song [1:02]");
}

// ---- yt-dlp's lines ----

TEST(YtDlpLines, FieldsFallbacksEscapesAndMalformedLinesSkipped) {
  // Covers a \r\n ending, yt-dlp's own text lines, a truncated line, a JSON array and an empty
  // object. For fallbacks: an empty id gives way to display_id, title to fulltitle, and a null
  // channel to channel_id. 3725 seconds becomes 1:02:05, and a null duration becomes empty.
  const std::string output =
      FlatEntry("aaaaaaaaaaa", "First", "Chan", "212.0") + "\r\n" +
      "WARNING: [youtube] something yt-dlp says on its own\n" +
      R"({"id": "bbbbbbbbbbb", "title": "Say \"hi\"\nagain", "uploader": "Up", "duration_string": "4:05"})" + "\n" +
      R"({"id": "ccccccccccc", "title": "cut off)" + "\n" +  // a truncated line
      R"({"id": "", "display_id": "ddddddddddd", "fulltitle": "Full", "uploader_id": "@uid", "duration": 3725})" + "\n" +
      R"({"id": "eeeeeeeeeee", "title": ""})" + "\n" +  // no title: skipped
      R"({"title": "no id"})" + "\n" +                   // no id: skipped
      R"([1, 2, 3])" + "\n" + "{}\n" +
      R"({"id": "fffffffffff", "title": "\u00c9t\u00e9", "channel": null, "channel_id": "UCx", "duration": null})";
  const std::vector<YouTubeResult> results = ParseYtDlpOutput(output);
  const std::vector<YouTubeResult> expected = {
      {"aaaaaaaaaaa", "First", "Chan", "3:32"},
      {"bbbbbbbbbbb", "Say \"hi\" again", "Up", "4:05"},
      {"ddddddddddd", "Full", "@uid", "1:02:05"},
      {"fffffffffff", "\xC3\x89t\xC3\xA9", "UCx", ""},
  };
  // The escaped newline inside the second title comes out as a space.
  EXPECT_EQ(results, expected);
}

TEST(YtDlpLines, RecordedLinesOfTheCorpus) {
  // Recorded yt-dlp output. The test skips when the corpus is not present rather than failing.
  const std::filesystem::path dir = "/work/shared/corpus/ytdlp-json";
  const std::filesystem::path playlist = dir / "PLoopXDarluPBnuxs4PTC55Sc_2ShAXC0i.info.json";
  if (!std::filesystem::exists(playlist)) GTEST_SKIP() << "no corpus";
  YouTubeResult r;
  // The whole recorded file is read as a single line.
  ASSERT_TRUE(ParseYtDlpLine(testsupport::ReadFileText(playlist.string()), &r));
  EXPECT_EQ(r.id, "PLoopXDarluPBnuxs4PTC55Sc_2ShAXC0i");
  EXPECT_EQ(r.title, "Top Music Videos");
  EXPECT_EQ(r.channel, "Tom Petty");
  // A playlist entry has no duration, so the field stays empty.
  EXPECT_EQ(r.duration, "");
  ASSERT_TRUE(ParseYtDlpLine(testsupport::ReadFileText((dir / "UCcRSMoQqXc_JrBZRHDFGbqA.info.json").string()), &r));
  EXPECT_EQ(r.title, "Project Zombie - Videos");
}

// ---- Running the fake yt-dlp ----

class YtDlpTest : public ::testing::Test {
 protected:
  // fake_ is built from dir_, which is declared first. The services then point yt-dlp at the fake
  // script.
  YtDlpTest() : fake_(dir_) { services_.ytdlp_path = fake_.path(); }

  testsupport::TempDir dir_;
  FakeYtDlp fake_;
  SearchServices services_;
};

TEST_F(YtDlpTest, SearchGetsTheQueryAsOneCleanedArgumentAndNoNextPage) {
  // The line that is not JSON is dropped without failing the search.
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "One", "A", "61"), "not json", FlatEntry("bbbbbbbbbbb", "Two", "", "5")});
  // Quotes, shell characters and a would-be option: one argument, never a command line.
  const SearchPage page = YouTubeSearch(services_, R"(it's "rock" & roll | $(rm -rf x) --exec ls)", "");
  ASSERT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.results[0], (YouTubeResult{"aaaaaaaaaaa", "One", "A", "1:01"}));
  EXPECT_EQ(page.results[1], (YouTubeResult{"bbbbbbbbbbb", "Two", "UC0000", "0:05"}));  // channel id for a name
  EXPECT_TRUE(page.next_token.empty());
  EXPECT_FALSE(page.timed_out);
  const std::vector<std::string> expected = {"--flat-playlist", "--dump-json",
                                             "ytsearch25:it's rock  roll  $(rm -rf x) --exec ls"};
  EXPECT_EQ(fake_.Args(), expected);
  // No file x exists, so the $(rm -rf x) text was never run by a shell.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
  // A later page is never asked of yt-dlp: it has no page tokens.
  fake_.SetOutput({FlatEntry("ccccccccccc", "Three", "", "5")});
  EXPECT_FALSE(YouTubeSearch(services_, "more", "TOKEN").found());
}

TEST_F(YtDlpTest, PlaylistAddressAndAnEmptyOrFailedRun) {
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "One", "A", "61"), FlatEntry("bbbbbbbbbbb", "Two", "B", "3601")});
  // Quotes, & and | are stripped from the playlist id before it goes into the address, giving
  // PLxyz.
  SearchPage page = LoadYouTubePlaylist(services_, "PL\"x&y|z");
  ASSERT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.results[1].duration, "1:00:01");
  EXPECT_TRUE(page.next_token.empty());
  const std::vector<std::string> expected = {"--flat-playlist", "--dump-json",
                                             "https://www.youtube.com/playlist?list=PLxyz"};
  EXPECT_EQ(fake_.Args(), expected);

  // An ERROR line alone gives an empty page, not a time-out.
  fake_.SetOutput({"ERROR: [youtube:tab] PLxyz: The playlist does not exist."});
  page = LoadYouTubePlaylist(services_, "PLxyz");
  EXPECT_FALSE(page.found());
  EXPECT_FALSE(page.timed_out);

  // yt-dlp absent: nothing runs.
  services_.ytdlp_path = dir_.file("missing/yt-dlp");
  EXPECT_FALSE(LoadYouTubePlaylist(services_, "PLxyz").found());
  EXPECT_FALSE(YouTubeSearch(services_, "words", "").found());
}

TEST_F(YtDlpTest, AHangingYtDlpIsEndedAtTheTimeOutAndACancelEndsItAtOnce) {
  // The fake is made to take far longer than the time-out set below.
  fake_.SetOutput({FlatEntry("aaaaaaaaaaa", "One", "A", "61")}, 30);
  services_.ytdlp_timeout_ms = 500;
  Clock::time_point start = Clock::now();
  SearchPage page = YouTubeSearch(services_, "words", "");
  EXPECT_TRUE(page.timed_out);
  EXPECT_FALSE(page.found());
  // Ended near the 500 ms time-out, well before the fake would finish.
  EXPECT_LT(SecondsSince(start), 3.0);

  // The time-out is raised so that only the cancel can end this run.
  services_.ytdlp_timeout_ms = 30000;
  net::CancelToken cancel;
  // Cancels from another thread 300 ms into the run, while the load is blocked waiting for yt-dlp.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.Cancel();
  });
  start = Clock::now();
  page = LoadYouTubePlaylist(services_, "PL1", &cancel);
  canceller.join();
  // A cancel is reported apart from a time-out.
  EXPECT_TRUE(page.cancelled);
  EXPECT_FALSE(page.timed_out);
  EXPECT_LT(SecondsSince(start), 2.0);
}

// ---- The Data API on a loopback server ----

std::string ApiItem(const std::string& id, const std::string& title, const std::string& channel) {
  // One Data API search item for a video, with the given id, title and channel.
  return R"({"kind": "youtube#searchResult", "id": {"kind": "youtube#video", "videoId": ")" + id +
         R"("}, "snippet": {"title": ")" + title + R"(", "channelTitle": ")" + channel + R"(", "description": "d"}})";
}

class ApiTest : public YtDlpTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // The & in the key checks that the key is percent-encoded in the request too.
    services_.api_key = "k&y";
    services_.api_host = server_.Url("");
    // Shortened fetch time-outs keep the dead-server test quick. TearDown puts back the default
    // ones.
    net::SetDefaultFetchTimeouts({2000, 4000});
  }
  void TearDown() override { net::SetDefaultFetchTimeouts(net::FetchTimeouts{}); }
  // Serves `body` as JSON on the search path. An empty status line leaves the server's default
  // answer, which the cases treat as 200.
  void Answer(const std::string& body, const std::string& status_line = {}) {
    testsupport::IcyRoute route = testsupport::HttpAnswer(body, "application/json; charset=UTF-8");
    route.status_line = status_line;
    server_.SetRoute("/youtube/v3/search", route);
  }
  // The path and query of the most recent request, or empty when none came.
  std::string LastRequest() const {
    auto requests = server_.Requests();
    return requests.empty() ? "" : requests.back().path;
  }

  testsupport::IcyServer server_;
};

TEST_F(ApiTest, PagesWithTokensAndTheFullQueryEncoded) {
  // HTML entities in titles are decoded. The channel item and the item with an empty title are
  // skipped. The API gives no durations, so they stay empty.
  Answer(R"({"kind": "youtube#searchListResponse", "nextPageToken": "CBkQAA", "items": [)" +
         ApiItem("aaaaaaaaaaa", "Rock &amp; Roll &quot;Live&quot;", "Band") + ", " +
         R"({"id": {"kind": "youtube#channel", "channelId": "UC1"}, "snippet": {"title": "A channel"}}, )" +
         ApiItem("bbbbbbbbbbb", "", "no title") + ", " + ApiItem("ccccccccccc", "Second", "") + "]}");
  SearchPage page = YouTubeSearch(services_, R"(rock & "roll")", "");
  ASSERT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.results[0], (YouTubeResult{"aaaaaaaaaaa", "Rock & Roll \"Live\"", "Band", ""}));
  EXPECT_EQ(page.results[1], (YouTubeResult{"ccccccccccc", "Second", "", ""}));
  EXPECT_EQ(page.next_token, "CBkQAA");
  EXPECT_EQ(LastRequest(),
            "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=rock%20%26%20%22roll%22&key=k%26y");
  EXPECT_TRUE(fake_.Args().empty());  // yt-dlp was not needed

  Answer(R"({"items": [)" + ApiItem("ddddddddddd", "Third", "C") + "]}");
  page = YouTubeSearch(services_, "rock", "CBkQAA");
  ASSERT_EQ(page.results.size(), 1u);
  // No nextPageToken in the answer means no next page.
  EXPECT_TRUE(page.next_token.empty());
  EXPECT_NE(LastRequest().find("&pageToken=CBkQAA"), std::string::npos);
}

// A 403, an error body sent with 200, a body that is not JSON and an empty item list each count as
// failure, and yt-dlp answers the first page instead.
TEST_F(ApiTest, AFailingApiFallsBackToYtDlpForAFirstPageOnly) {
  fake_.SetOutput({FlatEntry("yyyyyyyyyyy", "From yt-dlp", "Y", "10")});
  struct Case {
    const char* what;
    std::string body, status;
  } cases[] = {
      {"quota", R"({"error": {"code": 403, "message": "quotaExceeded"}})", "HTTP/1.0 403 Forbidden"},
      {"error body with 200", R"({"error": {"code": 400}})", ""},
      {"not json", "<html>oops</html>", ""},
      {"no items found", R"({"items": []})", ""},
  };
  for (const Case& c : cases) {
    Answer(c.body, c.status);
    SearchPage page = YouTubeSearch(services_, "words", "");
    ASSERT_EQ(page.results.size(), 1u) << c.what;
    EXPECT_EQ(page.results[0].id, "yyyyyyyyyyy") << c.what;
    EXPECT_TRUE(page.next_token.empty()) << c.what;
    // A later page has nowhere to fall back to.
    page = YouTubeSearch(services_, "words", "TOKEN");
    EXPECT_FALSE(page.found()) << c.what;
  }
}

TEST_F(ApiTest, ADeadServerFallsBackAndFailsWithoutYtDlp) {
  // The server no longer answers, so the API call fails and yt-dlp gives the one result.
  server_.Stop();
  fake_.SetOutput({FlatEntry("yyyyyyyyyyy", "From yt-dlp", "Y", "10")});
  EXPECT_EQ(YouTubeSearch(services_, "words", "").results.size(), 1u);
  // With neither source working, the search comes back empty.
  services_.ytdlp_path.clear();
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(YouTubeSearch(services_, "words", "").found());
  // Bounded by the shortened fetch time-outs set in SetUp.
  EXPECT_LT(SecondsSince(start), 5.0);
}

}  // namespace

// Stream playlists: which addresses are playlists, the PLS and M3U readers over tables of bodies
// and the corpus's real playlists, and the fetchers following playlists served on loopback.
#include "stream_playlists.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "icy_server.h"
#include "media.h"

namespace {

using radio::StreamChoice;
using testsupport::IcyRoute;
using testsupport::IcyServer;

// Defaults to the PLS media type, since most routes here serve PLS bodies.
IcyRoute Doc(std::string body, std::string type = "audio/x-scpls") {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.payload = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// Only the path before '?' counts, compared without regard to case, and at least one character
// must come before the extension; "?.pls" has an empty path, so it is not a playlist.
TEST(IsPlaylistUrl, Cases) {
  const struct {
    const char* url;
    bool playlist;
  } cases[] = {
      {"http://host/radio.PLS?x=1", true},  // any case, the query ignored
      {"http://host/live.m3u8", true},
      {"http://host/list.m3u", true},
      {"http://host/a.pls?next=b.mp3", true},
      {"http://host/song.mp3", false},
      {"http://host/song.mp3?f=list.pls", false},  // only the path counts
      {".pls", false},                             // four characters: too short
      {"a.pls", true},
      {".m3u8", false},
      {"x.m3u8", true},
      {"http://host/pls", false},
      {"", false},
      {"?.pls", false},
  };
  for (const auto& c : cases) EXPECT_EQ(radio::IsPlaylistUrl(c.url), c.playlist) << c.url;
}

TEST(ExtractStreamUrl, Cases) {
  const struct {
    const char* name;
    std::string body, url;
  } cases[] = {
      {"PLS, line feeds only",
       "[playlist]\nNumberOfEntries=1\nFile1=http://a.example/live\nTitle1=A\n",
       "http://a.example/live"},
      {"PLS, CRLF, spaces and tabs around the value, case kept",
       "[Playlist]\r\nfile1= \thttp://A.example/Live?Id=9 \t\r\n", "http://A.example/Live?Id=9"},
      {"PLS, value up to the end of the body", "[playlist]\nFile1=http://a/x", "http://a/x"},
      {"PLS, empty File1 falls back to M3U lines", "[playlist]\nFile1=\n  http://backup/stream\n",
       "http://backup/stream"},
      {"PLS, File1 a file name: no address", "[playlist]\nFile1=music\\song.mp3\n", ""},
      {"PLS, File1 another scheme", "[playlist]\nFile1=mms://a/b\n", "mms://a/b"},
      {"PLS marker alone", "[playlist]", ""},
      {"nine bytes are too short for a PLS", "[playlist", ""},
      {"M3U, comments first, indented", "#EXTM3U\n#EXTINF:-1,X\n\t http://m/1 \r\nhttp://m/2\n",
       "http://m/1"},
      {"M3U, http only with its case", "#EXTM3U\nHTTP://up/1\nhttp://low/2\n", "http://low/2"},
      {"M3U, relative lines skipped", "song.mp3\n../b.mp3\nhttps://s/3\n", "https://s/3"},
      {"bare URL followed by a space and more text", "http://a.b/stream more words\n",
       "http://a.b/stream"},
      {"bare URL, no line end", "http://a.b/c", "http://a.b/c"},
      {"nothing recognisable", "<html><body>Not Found</body></html>", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(radio::ExtractStreamUrl(c.body), c.url) << c.name;
}

// In a PLS, only File1 to File20 are looked for and titles are trimmed. Untitled entries are
// numbered by their index, as "Stream 3" for File3 shows. In an M3U, a #EXTINF title waits for the
// next address, and lowercase #extinf is an ordinary comment.
TEST(ParsePlaylistEntries, Cases) {
  using V = std::vector<StreamChoice>;
  const struct {
    const char* name;
    std::string body;
    V entries;
  } cases[] = {
      {"PLS with a gap: File1 and File3",
       "[playlist]\nFile1=http://a/1\nTitle1=First\nFile3=http://a/3\nNumberOfEntries=3\n",
       {{"http://a/1", "First"}, {"http://a/3", "Stream 3"}}},
      {"PLS, empty title and empty entry",
       "[playlist]\r\nFile1=http://a/1\r\nTitle1=  \r\nFile2=\r\nFile4=http://a/4\r\nTitle4= Four "
       "\r\n",
       {{"http://a/1", "Stream 1"}, {"http://a/4", "Four"}}},
      {"PLS, File21 is past the last looked for",
       "[playlist]\nFile20=http://a/20\nFile21=http://a/21\n",
       {{"http://a/20", "Stream 20"}}},
      {"PLS without entries falls back to M3U",
       "[playlist]\nNumberOfEntries=0\nhttp://m/1\n",
       {{"http://m/1", "Stream 1"}}},
      {"M3U: EXTINF title, then a URL of its own",
       "#EXTM3U\n#EXTINF:-1,Jazz FM\nhttp://j/1\nhttp://j/2\n",
       {{"http://j/1", "Jazz FM"}, {"http://j/2", "Stream 2"}}},
      {"M3U: everything after the first comma, untrimmed",
       "#EXTINF:-1,Artist, Title \nhttp://t/1\n",
       {{"http://t/1", "Artist, Title"}}},
      {"M3U: EXTINF without a usable comma keeps the pending title",
       "#EXTINF:-1,Kept\n#EXTINF:-1\n#EXTINF:5,\nhttp://k/1\n",
       {{"http://k/1", "Kept"}}},
      {"M3U: other lines keep the pending title",
       "#EXTINF:-1,Later\nsong.mp3\n#comment\nab\nhttp://l/1 128k\n",
       {{"http://l/1", "Later"}}},
      {"M3U: extinf in lower case is a comment",
       "#extinf:-1,No\nhttp://n/1\n",
       {{"http://n/1", "Stream 1"}}},
      {"nothing", "just text\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(radio::ParsePlaylistEntries(c.body), c.entries) << c.name;
}

// Real playlists written by other programs.
TEST(StreamPlaylistsCorpus, RealPlaylists) {
  const std::string dir = testsupport::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "shared corpus not present: corpus playlist tests skipped";
  const std::string soma = testsupport::ReadFileText(dir + "/playlists/pls_somafm.pls");
  // The first entry's address, taken from File1.
  EXPECT_EQ(radio::ExtractStreamUrl(soma), "http://streamer-dtc-aa05.somafm.com:80/stream/1018");
  const auto entries = radio::ParsePlaylistEntries(soma);
  // Four entries, the fourth with its full title kept.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].url, "http://ice.somafm.com/groovesalad");
  EXPECT_EQ(entries[3].title,
            "SomaFM: Groove Salad (Firewall-friendly 128k mp3) A nicely chilled plate of ambient "
            "beats and grooves.");

  // File names beside addresses: only the addresses are streams.
  const std::string mixed = testsupport::ReadFileText(dir + "/playlists/playlist.pls");
  // ExtractStreamUrl finds nothing here, while ParsePlaylistEntries still finds two addresses and
  // keeps only those.
  EXPECT_EQ(radio::ExtractStreamUrl(mixed), "");
  EXPECT_EQ(radio::ParsePlaylistEntries(mixed),
            (std::vector<StreamChoice>{
                {"http://www.site.com/~user/gump.mp3", "Weird Al: Bad Hair Day - Gump"},
                {"http://www.site.com:8000/listen.pls", "My Cool Stream"}}));

  EXPECT_EQ(radio::ExtractStreamUrl(
                testsupport::ReadFileText(dir + "/playlists/mopidy-url-playlist.m3u")),
            "http://example.com/");
  // Entries that are file names only: nothing to play.
  const std::string files = testsupport::ReadFileText(dir + "/playlists/two-ext.m3u");
  EXPECT_EQ(radio::ExtractStreamUrl(files), "");
  // An M3U of file names yields neither a stream nor entries.
  EXPECT_TRUE(radio::ParsePlaylistEntries(files).empty());
  // An HLS master playlist names its variants relative to itself: no stream address in it.
  EXPECT_EQ(radio::ExtractStreamUrl(testsupport::ReadFileText(dir + "/playlists/bipbop_16x9.m3u8")),
            "");
}

// Each test gets its own loopback server. Routes are set with full server URLs, so playlists can
// point at one another.
class StreamPlaylistFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps an environment proxy away from the loopback fetches.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.ok());
  }
  IcyServer server_;
};

// Playlists that point to playlists: three fetches at most, then the fourth address unresolved.
TEST_F(StreamPlaylistFetch, ResolveFollowsPlaylistsForThreeFetches) {
  // A chain a.pls, then b.m3u, then c.pls?sid=1, then d.m3u, then /live. The query on c does not
  // stop it from being treated and routed as a playlist.
  server_.SetRoute("/a.pls", Doc("[playlist]\nFile1=" + server_.Url("/b.m3u") + "\n"));
  server_.SetRoute("/b.m3u", Doc("#EXTM3U\n" + server_.Url("/c.pls?sid=1") + "\n"));
  server_.SetRoute("/c.pls", Doc("[playlist]\r\nFile1=" + server_.Url("/d.m3u") + "\r\n"));
  server_.SetRoute("/d.m3u", Doc(server_.Url("/live") + "\n"));
  // a, b and c are fetched, and that is the limit, so d.m3u comes back unfetched even though it is
  // a playlist; the three requests confirm it.
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/a.pls")), server_.Url("/d.m3u"));
  EXPECT_EQ(server_.Requests().size(), 3u);

  // From b, the three fetches are b, c and d, which reaches /live.
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/b.m3u")), server_.Url("/live"));
  // From d, one fetch reaches /live.
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/d.m3u")), server_.Url("/live"));
}

TEST_F(StreamPlaylistFetch, ResolveFailsQuietly) {
  server_.SetRoute("/empty.pls", Doc(""));
  server_.SetRoute("/page.pls", Doc("<html>moved</html>"));
  // An empty body, an HTML page, a 404, a stopped server and a cancelled token each give "" rather
  // than an error.
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/empty.pls")), "");
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/page.pls")), "");
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/missing.pls")), "");  // a 404 page
  IcyServer closed;
  // The address is taken while the server is still up, so it names a port on which nothing listens
  // once the server stops.
  const std::string dead = closed.Url("/x.pls");
  closed.Stop();
  EXPECT_EQ(radio::ResolveStreamUrl(dead), "");
  EXPECT_TRUE(radio::FetchPlaylistEntries(dead).empty());
  net::CancelToken cancelled;
  cancelled.Cancel();
  server_.SetRoute("/ok.m3u", Doc("http://s/1\n"));
  EXPECT_EQ(radio::ResolveStreamUrl(server_.Url("/ok.m3u"), &cancelled), "");
}

// One entry that is a playlist is followed once; playlist addresses and repeats are dropped.
TEST_F(StreamPlaylistFetch, EntriesFollowOneNestedPlaylistWithoutRepeats) {
  // The only entry is itself a playlist, so it is fetched and its entries replace it.
  server_.SetRoute("/outer.m3u", Doc("#EXTINF:-1,Inner\n" + server_.Url("/inner.pls") + "\n"));
  server_.SetRoute("/inner.pls",
                   Doc("[playlist]\nFile1=http://s/hi\nTitle1=High\nFile2=http://s/lo\n"
                       "File3=http://s/hi\nTitle3=High again\nFile4=http://s/more.m3u\n"));
  EXPECT_EQ(radio::FetchPlaylistEntries(server_.Url("/outer.m3u")),
            (std::vector<StreamChoice>{{"http://s/hi", "High"}, {"http://s/lo", "Stream 2"}}));

  // Two entries: nothing is followed, the playlist address is dropped.
  server_.SetRoute("/two.m3u", Doc(server_.Url("/inner.pls") + "\nhttp://s/x\nhttp://s/x\n"));
  // s/x is numbered 2 because numbering counts the dropped first entry.
  EXPECT_EQ(radio::FetchPlaylistEntries(server_.Url("/two.m3u")),
            (std::vector<StreamChoice>{{"http://s/x", "Stream 2"}}));
}

}  // namespace

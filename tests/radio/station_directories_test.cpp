// The station directories against loopback servers standing in for them: the requests made
// (seen by the server), the answers read (the corpus's real RadioBrowser answers, TuneIn and
// iHeartRadio answers written from their fields), escapes decoded, garbage finding nothing, the
// result lines, and the stream look-ups of each directory.
#include "station_directories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "directory_answers.h"
#include "icy_server.h"
#include "media.h"
#include "radio_settings.h"

namespace radio {

// Readable failures.
void PrintTo(const StationResult& r, std::ostream* os) {
  *os << "{" << r.name << " | " << r.url << " | id " << r.station_id << " | " << r.info << " | "
      << r.codec << " | " << r.bitrate << " | source " << static_cast<int>(r.source) << "}";
}
// Declared in radio beside the types so googletest finds it by argument-dependent lookup; a
// failing comparison of choices then prints each address and title instead of raw bytes.
void PrintTo(const StreamChoice& c, std::ostream* os) {
  *os << "{" << c.url << " | " << c.title << "}";
}

}  // namespace radio

namespace {

using radio::DirectorySource;
using radio::StationResult;
using radio::StreamChoice;
using testsupport::IcyRoute;
using testsupport::IcyServer;

// Reads a fixture from tests/fixtures/radio under the source tree root that SONDERLANE_SOURCE_DIR
// names, so the tests do not depend on the working directory.
std::string Fixture(const std::string& name) {
  return testsupport::ReadFileText(std::string(SONDERLANE_SOURCE_DIR) + "/tests/fixtures/radio/" +
                                   name);
}

// Replaces every occurrence of from. The search restarts after the inserted text (at + to.size()),
// so a replacement that itself contains from is not rescanned and the loop ends.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Builds a route that the loopback server answers as an ordinary HTTP document with this body and
// Content-Type.
IcyRoute Doc(std::string body, std::string type) {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.payload = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// Arguments follow the order of StationResult's aggregate initialisation, the same order PrintTo
// prints: name, url, station id, info, codec, bitrate, source.
StationResult Station(std::string name, std::string url, std::string id, std::string info,
                      std::string codec, int bitrate, DirectorySource source) {
  return {std::move(name),  std::move(url), std::move(id), std::move(info),
          std::move(codec), bitrate,        source};
}

// Points all three directory hosts at one loopback server, so each test controls the answers and
// can read back the exact requests made.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a proxy named in the environment from taking the fetches to 127.0.0.1.
    setenv("no_proxy", "127.0.0.1", 1);
    // ASSERT inside SetUp ends the test before any fetch if the server could not start.
    ASSERT_TRUE(server_.ok());
    host_ = server_.Url("");
    // Every directory on the loopback server, as the settings file would name it.
    radio::Settings().RadioBrowserHost = host_ + "/";
    radio::Settings().TuneInHost = host_;
    radio::Settings().IHeartHost = host_;
    // Runs only after all three hosts are written, so the published hosts are the loopback ones.
    radio::PublishDirectoryHosts();
    // TearDown puts back a default-constructed FetchTimeouts, so these limits last only for this
    // test.
    net::SetDefaultFetchTimeouts({2000, 4000});
  }
  void TearDown() override {
    // Clears the loopback hosts so no later test inherits them.
    radio::ResetSettings();
    net::SetDefaultFetchTimeouts(net::FetchTimeouts{});
  }

  // Serves a fixture with {HOST} replaced by the server's address.
  void Serve(const std::string& path, const std::string& fixture, const std::string& type) {
    // {HOST} is replaced before serving, so addresses inside the fixture point back at this same
    // server.
    server_.SetRoute(path, Doc(Replace(Fixture(fixture), "{HOST}", host_), type));
  }
  // Returns the request lines in the order the server received them, for example "GET
  // /Search.ashx?query=x HTTP/1.1".
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const auto& r : server_.Requests()) lines.push_back(r.request_line);
    return lines;
  }

  // Every route and every recorded request of one test lives here; each test starts with a new
  // server.
  IcyServer server_;
  // The server's base address without a trailing slash.
  std::string host_;
};

// ---- RadioBrowser ----

TEST_F(DirectoryTest, RadioBrowserRequestsByTermCountryAndOrdering) {
  // An empty array is a valid answer with no stations, so each search returns false while its
  // request is still recorded and checked.
  server_.SetRoute("/json/stations/search", Doc("[]", "application/json"));
  // Every search carries these fixed parameters; each case adds only its own query.
  const std::string base = "GET /json/stations/search?limit=100&hidebroken=true";
  // "rock fm" shows spaces sent as '+'. "Caf\xC3\xA9 & co" shows each UTF-8 byte percent-encoded
  // and '&' sent as %26. A country without a term adds the clickcount order. Empty term and
  // country send the fixed parameters alone.
  const struct {
    std::string term, country, query;
  } cases[] = {
      {"jazz", "", "&name=jazz"},
      {"", "Germany", "&country=Germany&order=clickcount&reverse=true"},
      {"rock fm", "United Kingdom", "&name=rock+fm&country=United+Kingdom"},
      {"Caf\xC3\xA9 & co", "", "&name=Caf%C3%A9+%26+co"},
      {"", "", ""},
  };
  // Each case starts with a stale entry, which shows that the search clears the output vector even
  // when it finds nothing.
  for (const auto& c : cases) {
    std::vector<StationResult> results{Station("stale", "http://x", "", "", "", 0, {})};
    EXPECT_FALSE(radio::SearchRadioBrowser(c.term, c.country, results));
    EXPECT_TRUE(results.empty());  // emptied first
  }
  // One request per case, in case order, so lines[i] pairs with cases[i].
  const auto lines = RequestLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], base + cases[i].query + " HTTP/1.1") << i;
}

TEST_F(DirectoryTest, RadioBrowserCorpusAnswers) {
  // An empty directory means the shared corpus is absent, and the test skips rather than fails.
  const std::string dir = testsupport::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "shared corpus not present: RadioBrowser corpus answers skipped";
  server_.SetRoute(
      "/json/stations/search",
      Doc(testsupport::ReadFileText(dir + "/directory-json/radiobrowser-stations.json"),
          "application/json"));
  server_.SetRoute(
      "/json/countries",
      Doc(testsupport::ReadFileText(dir + "/directory-json/radiobrowser-countries.json"),
          "application/json"));
  std::vector<StationResult> results;
  // Goes through SearchDirectory, the dispatch by source. The term "x" does not matter, because
  // the route answers the same file whatever the query.
  ASSERT_TRUE(radio::SearchDirectory(DirectorySource::RadioBrowser, "x", "", results));
  const auto RB = DirectorySource::RadioBrowser;
  // Info holds the country and stays empty when the station has none. The codec and bitrate come
  // from the answer, and the source is stamped RadioBrowser.
  EXPECT_EQ(
      results,
      (std::vector<StationResult>{
          Station("538",
                  "http://playerservices.streamtheworld.com/api/livestream-redirect/TLPSTR09.mp3",
                  "", "", "MP3", 128, RB),
          Station("Classic Vinyl HD", "https://icecast.walmradio.com:8443/classic", "",
                  "The United States Of America", "MP3", 320, RB),
          Station("REYFM - #original", "https://listen.reyfm.de/original_192kbps.mp3", "", "",
                  "MP3", 192, RB),
      }));
  // Info is shown in parentheses and the bitrate as "[Nk]".
  EXPECT_EQ(radio::StationResultLine(results[1]),
            "Classic Vinyl HD (The United States Of America) [320k]");
  // With empty info the parentheses are left out altogether.
  EXPECT_EQ(radio::StationResultLine(results[0]), "538 [128k]");

  // The countries in the directory's order, the nameless one left out.
  EXPECT_EQ(radio::FetchCountries(),
            (std::vector<std::string>{"Coted Ivoire", "Germany", "The Netherlands",
                                      "The United States Of America"}));
  // Countries come from their own endpoint, ordered by station count in reverse, with broken
  // stations hidden.
  EXPECT_EQ(RequestLines().back(),
            "GET /json/countries?hidebroken=true&order=stationcount&reverse=true HTTP/1.1");
}

// Escapes decoded, the resolved address preferred, numbers written as text, values of the
// wrong kind ignored.
TEST(DirectoryAnswers, RadioBrowserFieldRules) {
  // The entries cover the cases in turn: escapes, a string bitrate, an empty url_resolved, a
  // non-empty url_resolved, a null country, a fractional bitrate, a nested name, an empty URL, a
  // numeric name, a missing name, values that are not objects, and a bitrate past int's range.
  const std::string answer = R"([
    {"name": "Caf\u00e9 \"Noir\" \\ Paris", "url": "http://a/x", "url_resolved": "",
     "country": "France", "codec": "AAC", "bitrate": "96"},
    {"name": "Resolved", "url": "http://a/list.pls", "url_resolved": "http://a/live",
     "country": null, "bitrate": 128.7, "tags": {"nested": {"name": "not a station"}}},
    {"name": "No address", "url": ""},
    {"name": 5, "url": "http://b"},
    {"url": "http://c"},
    "a string", 42, null,
    {"name": "Huge bitrate", "url": "http://d", "bitrate": 1e300}
  ])";
  const auto RB = DirectorySource::RadioBrowser;
  // Three stations survive. "96" is read as 96. 128.7 becomes 128. 1e300 is clamped to 2147483647.
  // The nested "name" under tags does not count as a station. Entries with an empty URL, a
  // non-string name or no name are dropped, as is every array item that is not an object.
  EXPECT_EQ(radio::ParseRadioBrowserStations(answer),
            (std::vector<StationResult>{
                Station("Caf\xC3\xA9 \"Noir\" \\ Paris", "http://a/x", "", "France", "AAC", 96, RB),
                Station("Resolved", "http://a/live", "", "", "", 128, RB),
                Station("Huge bitrate", "http://d", "", "", "", 2147483647, RB),
            }));
  // A single object is an answer of one.
  EXPECT_EQ(radio::ParseRadioBrowserStations(R"({"name":"One","url":"http://o"})").size(), 1u);
  EXPECT_EQ(
      radio::ParseRadioBrowserCountries(R"([{"name":"C\u00f4te d'Ivoire"},{"name":""},{"x":1}])"),
      std::vector<std::string>{"C\xC3\xB4te d'Ivoire"});
}

// Character references that name no character become U+FFFD, whether the answer is read as XML
// or scanned as text.
TEST(DirectoryAnswers, TuneInReferencesToNoCharacter) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // &#xD800; is a surrogate and &#x110000; lies past the last code point, so each becomes R, while
  // &#233; is a real character. &amp; in URL decodes to '&', and the subtext holds a lone 0xFF
  // byte.
  const std::string element =
      "<outline type=\"audio\" text=\"a&#xD800;b&#x110000;c&#233;\" URL=\"http://x/&amp;\" "
      "subtext=\"\xFF\"/>";
  // The first answer is well-formed OPML. The second ends in an unclosed tag, which forces the
  // text-scanning path; both paths must give the same station.
  for (const std::string& answer :
       {"<opml><body>" + element + "</body></opml>", element + "<oops>"}) {
    const auto results = radio::ParseTuneInOutlines(answer);
    ASSERT_EQ(results.size(), 1u) << answer;
    EXPECT_EQ(results[0].name, "a" + R + "b" + R + "c\xC3\xA9");
    EXPECT_EQ(results[0].url, "http://x/&");
    EXPECT_EQ(results[0].info, R);  // a byte that is not UTF-8
  }
}

TEST(DirectoryAnswers, ResultLines) {
  // Bitrates of zero or below print no bracket, and empty info prints no parentheses; the four
  // cases cover each combination.
  const struct {
    StationResult result;
    std::string line;
  } cases[] = {
      {Station("Name", "", "", "Country", "", 128, {}), "Name (Country) [128k]"},
      {Station("Name", "", "", "", "", 128, {}), "Name [128k]"},
      {Station("Name", "", "", "Country", "", 0, {}), "Name (Country)"},
      {Station("Name", "", "", "", "", -5, {}), "Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(radio::StationResultLine(c.result), c.line);
}

// Nonsense never throws and finds nothing.
TEST(DirectoryAnswers, GarbageFindsNothing) {
  // Truncated JSON, wrong top-level types, an HTML error page, an embedded NUL, bytes that are not
  // UTF-8, and nesting 100000 or 5000 levels deep, the last under the "hits" key that the iHeart
  // parsers look at.
  std::vector<std::string> answers = {
      "",
      "not json",
      "[{",
      "{\"name\":",
      "[{\"name\":\"x\",\"url\":\"http://y\"",
      "null",
      "[1,2,3]",
      "{}",
      "<html><body>502 Bad Gateway</body></html>",
      std::string("[\0]", 3),
      "[{\"name\":\"\xFF\xFE\",\"url\":\"http://z\"}]",  // not UTF-8
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"hits\":" + std::string(5000, '[') + "]}",
  };
  // The fixed seed makes the random answers the same on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    // Lengths run from 0 to 299 bytes, and each byte takes the low eight bits of the next draw.
    std::string bytes(static_cast<std::size_t>(rng() % 300), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    answers.push_back(bytes);
  }
  // Every answer goes to all five parsers, whatever directory it looks like; each must return an
  // empty result.
  for (const std::string& a : answers) {
    EXPECT_TRUE(radio::ParseRadioBrowserStations(a).empty());
    EXPECT_TRUE(radio::ParseRadioBrowserCountries(a).empty());
    EXPECT_TRUE(radio::ParseIHeartStations(a).empty());
    EXPECT_TRUE(radio::ParseIHeartStreams(a).empty());
    EXPECT_TRUE(radio::ParseTuneInOutlines(a).empty());
  }
}

// Each failure has its own route. RadioBrowser gets a garbage answer; TuneIn and the countries
// list have no route, so they get a 404 page; iHeart gets silent routes.
TEST_F(DirectoryTest, UnreachableOrFailingDirectoryFindsNothing) {
  IcyRoute garbage;
  garbage.kind = IcyRoute::Kind::Garbage;
  server_.SetRoute("/json/stations/search", garbage);
  std::vector<StationResult> results;
  EXPECT_FALSE(radio::SearchRadioBrowser("jazz", "", results));
  EXPECT_FALSE(radio::SearchTuneIn("jazz", results));  // a 404 page
  EXPECT_TRUE(radio::FetchCountries().empty());
  IcyRoute silent;
  silent.kind = IcyRoute::Kind::Silent;
  server_.SetRoute("/api/v2/content/liveStations", silent);
  server_.SetRoute("/api/v3/search/all", silent);
  // The token is cancelled before the call, so SearchIHeart must give up on the silent routes
  // rather than wait for an answer that never comes.
  net::CancelToken cancel;
  cancel.Cancel();
  EXPECT_FALSE(radio::SearchIHeart("jazz", results, &cancel));
  EXPECT_TRUE(results.empty());
}

// ---- TuneIn ----

TEST_F(DirectoryTest, TuneInAudioOutlinesOnly) {
  // Every outline in the fixture is checked against the expected list below, so any outline that
  // is not an audio one must be left out.
  Serve("/Search.ashx", "tunein-search.opml", "text/x-opml");
  std::vector<StationResult> results;
  ASSERT_TRUE(radio::SearchTuneIn("jazz & blues", results));
  // The space is sent as '+' and the '&' as %26.
  EXPECT_EQ(RequestLines().back(), "GET /Search.ashx?query=jazz+%26+blues HTTP/1.1");
  const auto TI = DirectorySource::TuneIn;
  // Entity references in text and subtext are decoded, the URL keeps its query, and an outline
  // with no subtext or bitrate gets empty info and 0.
  const std::vector<StationResult> expected = {
      Station("Jazz & Blues FM", host_ + "/tune/s1111?formats=mp3&partnerId=1", "", "Smooth & cool",
              "", 128, TI),
      Station("Caf\xC3\xA9 'Noir' \"Live\"", host_ + "/tune/s2222", "",
              "Montr\xC3\xA9"
              "al",
              "", 64, TI),
      Station("Jazz Talk", host_ + "/tune/p3333", "", "", "", 0, TI),
  };
  EXPECT_EQ(results, expected);

  // Not well-formed (cut off in the middle): read as text, the stations before the cut found.
  const std::string opml = Replace(Fixture("tunein-search.opml"), "{HOST}", host_);
  // Cuts the fixture just before the audio outline with empty text, which the full parse also
  // leaves out; the three stations before the cut must match exactly. If that outline is not
  // found, substr keeps the whole fixture.
  const std::string broken = opml.substr(0, opml.find("<outline type=\"audio\" text=\"\""));
  EXPECT_EQ(radio::ParseTuneInOutlines(broken), expected);
  // Unclosed elements and a stray ampersand.
  EXPECT_EQ(radio::ParseTuneInOutlines(
                "<opml><body><outline text=\"R&B & Soul\" type=\"audio\" URL=\"http://r/1\" "
                "subtext=\"x\"><outline type=\"link\" text=\"More\" URL=\"http://r/more\">"),
            (std::vector<StationResult>{Station("R&B & Soul", "http://r/1", "", "x", "", 0, TI)}));
}

TEST_F(DirectoryTest, TuneInStreamsComeFromItsPlaylists) {
  // Two stream addresses, with the first repeated as the third line.
  server_.SetRoute("/tune/s1111", Doc("#EXTM3U\n" + host_ + "/live/a.mp3\n" + host_ +
                                          "/live/b.aac\n" + host_ + "/live/a.mp3\n",
                                      "audio/x-mpegurl"));
  const StationResult station =
      Station("Jazz", host_ + "/tune/s1111?formats=mp3", "", "", "", 128, DirectorySource::TuneIn);
  // The stream address is the first entry of the playlist fetched from the station URL; the query
  // on that URL does not change which route answers.
  EXPECT_EQ(radio::ResultStreamUrl(station), host_ + "/live/a.mp3");
  // The repeated a.mp3 appears once. Untitled entries are named "Stream N" by position.
  EXPECT_EQ(radio::ResultStreamChoices(station),
            (std::vector<StreamChoice>{{host_ + "/live/a.mp3", "Stream 1"},
                                       {host_ + "/live/b.aac", "Stream 2"}}));
  // No route serves /tune/none, so the 404 page yields no address and no choices.
  StationResult dead = station;
  dead.url = host_ + "/tune/none";
  EXPECT_EQ(radio::ResultStreamUrl(dead), "");
  EXPECT_TRUE(radio::ResultStreamChoices(dead).empty());
}

// ---- iHeartRadio ----

TEST_F(DirectoryTest, IHeartFirstSearchWithCallLetters) {
  // The fixture's answer is enough, so no second search is made; the request count below proves
  // it.
  Serve("/api/v2/content/liveStations", "iheart-live-stations.json", "application/json");
  std::vector<StationResult> results;
  ASSERT_TRUE(radio::SearchIHeart("new york", results));
  const auto IH = DirectorySource::IHeart;
  // The URL stays empty and the iHeart id goes into station_id, for the stream look-up that comes
  // later.
  EXPECT_EQ(results, (std::vector<StationResult>{
                         Station("WHTZ-FM - Z100", "", "1469", "New York, NY", "", 0, IH),
                         Station("Lite WLTW 106.7", "", "5358", "New York", "", 0, IH),
                         Station("Caf\xC3\xA9 del \"Mar\"", "", "6969", "CA", "", 0, IH),
                     }));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The first search always sends countryCode=US and limit=20 along with the term.
  EXPECT_EQ(requests[0].request_line,
            "GET /api/v2/content/liveStations?countryCode=US&limit=20&q=new+york HTTP/1.1");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
}

// Without "hits" in the first answer the second search is asked, and its stations read.
TEST_F(DirectoryTest, IHeartSecondSearch) {
  // The answer parses but has no "hits", which is what makes SearchIHeart ask the second endpoint.
  server_.SetRoute("/api/v2/content/liveStations",
                   Doc(R"({"error":"unsupported","results":[]})", "application/json"));
  Serve("/api/v3/search/all", "iheart-search-all.json", "application/json");
  std::vector<StationResult> results;
  ASSERT_TRUE(radio::SearchIHeart("jazz", results));
  const auto IH = DirectorySource::IHeart;
  EXPECT_EQ(results, (std::vector<StationResult>{
                         Station("KSDS - Jazz 88.3", "", "4418", "San Diego, CA", "", 0, IH),
                         Station("Jazz Lounge", "", "4419", "", "", 0, IH),
                     }));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request carries the keywords with a fixed startIndex of 0 and maxRows of 20.
  EXPECT_EQ(requests[1].request_line,
            "GET /api/v3/search/all?keywords=jazz&startIndex=0&maxRows=20 HTTP/1.1");
  EXPECT_EQ(requests[1].headers.at("accept"), "application/json");

  // The other shape: "stations" holding "results".
  EXPECT_EQ(
      radio::ParseIHeartStations(
          R"({"stations":{"count":1,"results":[{"id":9,"name":"Nine"}]},"results":[{"id":1,"name":"Wrong"}]})"),
      (std::vector<StationResult>{Station("Nine", "", "9", "", "", 0, IH)}));
}

TEST_F(DirectoryTest, IHeartStreamsByKind) {
  // Each station's details are fetched by id at liveStations/<id>. One fixture lists several
  // stream kinds; the other lists only HLS.
  Serve("/api/v2/content/liveStations/1469", "iheart-station-streams.json", "application/json");
  Serve("/api/v2/content/liveStations/6969", "iheart-station-hls-only.json", "application/json");
  // The PLS route the Z100 details point to, which resolves to /z100-aac.
  server_.SetRoute("/z100.pls", Doc("[playlist]\nFile1=" + host_ + "/z100-aac\n", "audio/x-scpls"));
  // An HLS master names its variants relative to itself: the HLS address stays as it is.
  const IcyRoute hls = Doc("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nz100-64k.m3u8\n",
                           "application/vnd.apple.mpegurl");
  // One route serves both HLS addresses; the address is never replaced by a variant line from it.
  server_.SetRoute("/hls/z100.m3u8", hls);
  server_.SetRoute("/hls/cafe.m3u8", hls);

  StationResult z100 = Station("WHTZ-FM - Z100", "", "1469", "", "", 0, DirectorySource::IHeart);
  // Given several kinds, ResultStreamUrl picks the plain Shoutcast address.
  EXPECT_EQ(radio::ResultStreamUrl(z100), host_ + "/z100.mp3");
  // Choices are labelled by kind in this order. The PLS entry has been followed to its stream,
  // while the HLS entry keeps its own address.
  EXPECT_EQ(radio::ResultStreamChoices(z100),
            (std::vector<StreamChoice>{{host_ + "/z100.mp3", "Shoutcast"},
                                       {host_ + "/secure/z100.mp3", "Shoutcast (Secure)"},
                                       {host_ + "/z100-aac", "PLS"},
                                       {host_ + "/hls/z100.m3u8", "HLS"}}));
  // The station details are the first request made.
  EXPECT_EQ(RequestLines().front(), "GET /api/v2/content/liveStations/1469 HTTP/1.1");

  StationResult cafe = Station("Cafe", "", "6969", "", "", 0, DirectorySource::IHeart);
  // With only HLS listed, the HLS address itself is the stream.
  EXPECT_EQ(radio::ResultStreamUrl(cafe), host_ + "/hls/cafe.m3u8");
  EXPECT_EQ(radio::ResultStreamChoices(cafe),
            (std::vector<StreamChoice>{{host_ + "/hls/cafe.m3u8", "HLS"}}));

  // An id is a path segment: whatever it holds stays inside it.
  StationResult odd = Station("Odd", "", "1/../x?y", "", "", 0, DirectorySource::IHeart);
  // No route matches the encoded path, so the look-up finds nothing.
  EXPECT_EQ(radio::ResultStreamUrl(odd), "");
  EXPECT_EQ(RequestLines().back(), "GET /api/v2/content/liveStations/1%2F..%2Fx%3Fy HTTP/1.1");
  // An empty id returns "" as well.
  EXPECT_EQ(radio::ResultStreamUrl(Station("No id", "", "", "", "", 0, DirectorySource::IHeart)),
            "");
}

TEST_F(DirectoryTest, RadioBrowserStreamIsItsAddressOrItsPlaylistsStream) {
  server_.SetRoute("/station.pls", Doc("[playlist]\nFile1=" + host_ + "/live\n", "audio/x-scpls"));
  const auto RB = DirectorySource::RadioBrowser;
  // An address that is not a playlist is returned as it is; the .invalid host shows that no fetch
  // is needed.
  EXPECT_EQ(radio::ResultStreamUrl(Station("A", "http://a.invalid/live.mp3", "", "", "", 0, RB)),
            "http://a.invalid/live.mp3");  // not fetched
  // A .pls address is fetched and replaced by its first stream.
  EXPECT_EQ(radio::ResultStreamUrl(Station("B", host_ + "/station.pls", "", "", "", 0, RB)),
            host_ + "/live");
  // A playlist that cannot be read is kept as the address.
  EXPECT_EQ(radio::ResultStreamUrl(Station("C", host_ + "/gone.m3u", "", "", "", 0, RB)),
            host_ + "/gone.m3u");
  // A single resolved stream is titled "Stream", without a number.
  EXPECT_EQ(radio::ResultStreamChoices(Station("B", host_ + "/station.pls", "", "", "", 0, RB)),
            (std::vector<StreamChoice>{{host_ + "/live", "Stream"}}));
  // An empty address gives no choices.
  EXPECT_TRUE(radio::ResultStreamChoices(Station("E", "", "", "", "", 0, RB)).empty());
  // Three fetches: station.pls twice and gone.m3u once; A and E are never fetched.
  EXPECT_EQ(server_.Requests().size(), 3u);
}

}  // namespace

// Episode lines, file-safe names, download folders and plans, and the iTunes search request
// and answers.
#include "episode_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "utf8.h"

namespace {

using podcasts::DownloadFolder;
using podcasts::DownloadPlan;
using podcasts::EpisodeLine;
using podcasts::FileSafeName;
using podcasts::PlanDownloads;
using podcasts::PodcastEpisode;
using podcasts::PodcastSearchResult;

// Only title, publication date and description are set; every other field stays as PodcastEpisode
// default-constructs it, so these cases test just the line's date and excerpt parts.
PodcastEpisode Episode(std::string title, std::string date = "", std::string description = "") {
  PodcastEpisode e;
  e.title = std::move(title);
  e.pub_date = std::move(date);
  e.description = std::move(description);
  return e;
}

// The cases show the date rule: at least 12 characters must follow the first comma, the first of
// them is skipped and the next 11 are shown, so " 02 Jan 2024 10:00:00 GMT" gives "02 Jan 2024".
// The description has its tags removed and entities decoded, its leading blanks dropped and each
// inner run of blanks joined into one space, and it is kept up to 150 characters; 151 becomes 147
// plus "..." (150).
TEST(EpisodeLine, DateAndDescriptionExcerpts) {
  const struct {
    const char* what;
    PodcastEpisode e;
    std::string line;
  } cases[] = {
      {"title only", Episode("T"), "T"},
      {"date", Episode("T", "Mon, 02 Jan 2024 10:00:00 GMT"), "T (02 Jan 2024)"},
      {"12 after the comma", Episode("T", "x,123456789012"), "T (23456789012)"},
      {"11 after the comma is too short", Episode("T", "x,12345678901"), "T"},
      {"no comma", Episode("T", "2024-01-02T10:00:00Z"), "T"},
      {"date counted in characters", Episode("T", "Lun, 02 f\u00e9v 2024 10:00"),
       "T (02 f\u00e9v 2024)"},
      {"description as text", Episode("T", "", "<p>Hello &amp; <b>welcome</b></p>"),
       "T - Hello & welcome"},
      {"leading blanks dropped", Episode("T", "", " \r\n\t<p> Hi</p>"), "T - Hi"},
      {"line breaks inside become spaces", Episode("T", "", "a\r\n\r\nb\tc"), "T - a b c"},
      {"only tags: no excerpt", Episode("T", "", "<img src=\"x\"/>"), "T"},
      {"exactly 150 kept", Episode("T", "", std::string(150, 'a')), "T - " + std::string(150, 'a')},
      {"151 cut", Episode("T", "", std::string(151, 'a')), "T - " + std::string(147, 'a') + "..."},
  };
  // The case name is streamed into the failure message so a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(EpisodeLine(c.e), c.line) << c.what;

  // 200 two-byte characters: cut at 147 characters, never inside one.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  const std::string line = EpisodeLine(Episode("T", "", accents));
  EXPECT_TRUE(text::IsValidUtf8(line));
  // Each é is two bytes in UTF-8, so 147 * 2 = 294 bytes are exactly 147 whole characters; an odd
  // byte count would split a character and fail the check above.
  EXPECT_EQ(line, "T - " + accents.substr(0, 147 * 2) + "...");
}

TEST(FileSafeName, ReplacesAndTrims) {
  EXPECT_EQ(FileSafeName("AC/DC"), "AC_DC");
  EXPECT_EQ(FileSafeName("a\\b:c*d?e\"f<g>h|i"), "a_b_c_d_e_f_g_h_i");
  EXPECT_EQ(FileSafeName("Name. . "), "Name");
  EXPECT_EQ(FileSafeName("..."), "");
  EXPECT_EQ(FileSafeName(".hidden"), ".hidden");
  EXPECT_EQ(FileSafeName("caf\u00e9 \u2013 ok"), "caf\u00e9 \u2013 ok");
}

// The result always ends in one slash. The feed folder is used only when the flag is set and a
// name is given; the name goes through FileSafeName, and an empty safe name falls back to the
// root. An empty root gives an empty result.
TEST(DownloadFolder, FeedFoldersInsideTheDownloadsFolder) {
  const std::string acdc = "AC/DC", dots = "...";
  EXPECT_EQ(DownloadFolder("/d", false, &acdc), "/d/");
  EXPECT_EQ(DownloadFolder("/d/", true, nullptr), "/d/");
  EXPECT_EQ(DownloadFolder("/d", true, &acdc), "/d/AC_DC/");
  EXPECT_EQ(DownloadFolder("/d", true, &dots), "/d/");
  EXPECT_EQ(DownloadFolder("", true, &acdc), "");
}

PodcastEpisode Audio(std::string title, std::string url) {
  PodcastEpisode e = Episode(std::move(title));
  e.audio_url = std::move(url);
  return e;
}

// Collects the planned target paths in plan order, so a whole plan can be compared with one
// vector.
std::vector<std::string> Paths(const DownloadPlan& plan) {
  std::vector<std::string> paths;
  for (const auto& r : plan.requests) paths.push_back(r.path);
  return paths;
}

// The extension comes from the address path with its query dropped, and ".mp3" is used when the
// path has none. Numbering counts clashes of the whole file name: "Title.m4a" needs no suffix, but
// the extensionless fourth episode becomes "Title (3).mp3".
TEST(PlanDownloads, NamesSuffixesAndSkips) {
  auto none = [](const std::string&) { return false; };
  // Two episodes with one title into an empty folder.
  DownloadPlan plan =
      PlanDownloads({Audio("Title", "http://h/a.mp3"), Audio("Title", "http://h/b.mp3?x=1"),
                     Audio("Title", "http://h/c.m4a"), Audio("Title", "http://h/d")},
                    "/dl/", none);
  EXPECT_EQ(Paths(plan), (std::vector<std::string>{"/dl/Title.mp3", "/dl/Title (2).mp3",
                                                   "/dl/Title.m4a", "/dl/Title (3).mp3"}));
  EXPECT_EQ(plan.skipped, 0);
  EXPECT_EQ(plan.requests[1].audio_url, "http://h/b.mp3?x=1");
  EXPECT_EQ(plan.requests[1].title, "Title");

  // No address, no title, a title of full stops.
  plan = PlanDownloads({Audio("A", ""), Audio("", "http://h/x.ogg"), Audio("..", "http://h/y")},
                       "/dl/", none);
  // The episode without an address is not planned and is counted in skipped. An empty title and
  // ".." (safe name empty) both fall back to "episode", and their extensions differ, so neither
  // gets a suffix.
  EXPECT_EQ(Paths(plan), (std::vector<std::string>{"/dl/episode.ogg", "/dl/episode.mp3"}));
  EXPECT_EQ(plan.skipped, 1);
}

// The exists callback is consulted per target path; a path it reports is not requested and counts
// as skipped.
TEST(PlanDownloads, FilesAlreadyThereAreSkipped) {
  std::set<std::string> disk = {"/dl/Title.mp3"};
  auto exists = [&](const std::string& p) { return disk.count(p) > 0; };
  DownloadPlan plan = PlanDownloads({Audio("Title", "http://h/a.mp3")}, "/dl/", exists);
  EXPECT_TRUE(plan.requests.empty());
  EXPECT_EQ(plan.skipped, 1);

  // The second of two same-titled episodes was downloaded before as "Title (2)": it is skipped
  // too, and the first is planned under its own name.
  disk = {"/dl/Title (2).mp3"};
  plan = PlanDownloads({Audio("Title", "http://h/a.mp3"), Audio("Title", "http://h/b.mp3")}, "/dl/",
                       exists);
  // The suffix is assigned before the existence check, so the second episode's "Title (2).mp3" is
  // found on disk while the first keeps "Title.mp3".
  EXPECT_EQ(Paths(plan), (std::vector<std::string>{"/dl/Title.mp3"}));
  EXPECT_EQ(plan.skipped, 1);
}

// A 400-byte title exceeds the 255-byte name limit checked below. A null exists callback is
// accepted here, and all three episodes are planned.
TEST(PlanDownloads, LongNamesFitAFileName) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\u00e9";  // 400 bytes
  DownloadPlan plan = PlanDownloads({Audio(title, "http://h/a.mp3"), Audio(title, "http://h/b.mp3"),
                                     Audio("x", "http://h/a." + std::string(40, 'q'))},
                                    "/dl/", nullptr);
  ASSERT_EQ(plan.requests.size(), 3u);
  for (const auto& r : plan.requests) {
    // Drops the four bytes of "/dl/" to leave the bare file name.
    const std::string name = r.path.substr(4);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(text::IsValidUtf8(name));
  }
  // The shortened name still ends with its clash suffix and extension.
  EXPECT_EQ(plan.requests[1].path.substr(plan.requests[1].path.size() - 8), " (2).mp3");
  // An extension of 40 letters is not kept; ".mp3" is used instead.
  EXPECT_EQ(plan.requests[2].path, "/dl/x.mp3");
}

TEST(ItunesSearch, RequestAddress) {
  // The term is percent-encoded as UTF-8 bytes, with a space as '+', '&' as %26 and '~' left as it
  // is; media and limit are appended unchanged.
  EXPECT_EQ(podcasts::ItunesSearchUrl("https://itunes.apple.com", "caf\u00e9 & co~"),
            "https://itunes.apple.com/search?term=caf%C3%A9+%26+co~&media=podcast&limit=25");
}

TEST(ItunesSearch, AnswersReadAsJson) {
  const std::string answer = R"({"resultCount":3,"results":[
    {"wrapperType":"track","artistName":"Ren\u00e9 \"R\" Roe","collectionName":"Caf\u00e9 Talk",
     "feedUrl":"https://f/1.xml","artworkUrl600":"https://a/1.jpg"},
    {"artistName":"No Feed","collectionName":"Video Only"},
    {"collectionName":"Solo","feedUrl":"https://f/3.xml"}]})";
  const auto results = podcasts::ParseItunesSearch(answer);
  // The entry without feedUrl is dropped, so three entries give two results.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].name, "Caf\u00e9 Talk");
  EXPECT_EQ(results[0].artist, "Ren\u00e9 \"R\" Roe");
  EXPECT_EQ(results[0].feed_url, "https://f/1.xml");
  // artworkUrl600 does not fill image_url.
  EXPECT_EQ(results[0].image_url, "");
  EXPECT_EQ(podcasts::SearchResultLine(results[0]), "Caf\u00e9 Talk - Ren\u00e9 \"R\" Roe");
  // With no artist the line is the name alone, with no " - ".
  EXPECT_EQ(podcasts::SearchResultLine(results[1]), "Solo");
  EXPECT_TRUE(podcasts::ParseItunesSearch(R"({"resultCount":0,"results":[]})").empty());
  EXPECT_TRUE(podcasts::ParseItunesSearch("").empty());
}

TEST(ItunesSearch, BrokenAnswersScannedAsText) {
  // Cut short: not JSON; the scan still finds the complete result, escapes decoded.
  const std::string cut = R"({"results":[{"artistName":"A\u00e9","collectionName":"One \"1\"",)"
                          R"("feedUrl":"https://f/1"},{"collectionName":"Two","feedUrl":"htt)";
  auto results = podcasts::ParseItunesSearch(cut);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, "One \"1\"");
  EXPECT_EQ(results[0].artist, "A\u00e9");
  EXPECT_EQ(results[0].feed_url, "https://f/1");

  // A value that is not a string is no name (the next string is not taken instead).
  results = podcasts::ParseItunesSearch(
      R"([{"collectionName":null,"x":"y","feedUrl":"https://f/2"}, broken)");
  // A null collectionName gives no name, so the entry is dropped even though feedUrl follows.
  EXPECT_TRUE(results.empty());

  // Nesting too deep to parse: scanned, no crash.
  const std::string deep = std::string(100000, '[') + R"("collectionName":"D","feedUrl":"u")";
  // Nesting of 100000 brackets makes the parse fail, and the scan finds the key pairs whatever
  // brackets surround them.
  results = podcasts::ParseItunesSearch(deep);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, "D");
}

}  // namespace

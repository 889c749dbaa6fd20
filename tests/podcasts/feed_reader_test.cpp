// The feed reader: the tolerant text rules as tables of cases, every corpus feed and chapter file
// read without harm, the real feeds against values read from the files by hand, and fetches from
// a loopback server (basic authentication, error pages, the report).
#include "feed_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "icy_server.h"
#include "media.h"
#include "utf8.h"

namespace {

using podcasts::CleanDescription;
using podcasts::EnclosureUrl;
using podcasts::GetTagText;
using podcasts::ParseChapters;
using podcasts::ParseDuration;
using podcasts::ParseFeed;
using podcasts::PodcastEpisode;
using podcasts::UrlFileExtension;
using testsupport::IcyRoute;
using testsupport::IcyServer;

struct TextCase {
  const char* what;
  std::string input;
  std::string expected;
};

// ---- Tag text ----

TEST(GetTagText, FollowsTheTolerantRules) {
  // Numeric references are read only when a ';' follows close enough: in "&#00065;" the ';' sits 7
  // places after the '&' and decodes to "A", while in "&#0000065;" it sits 9 places after and the
  // text stays. Named entities are decoded over and over, so "&amp;amp;amp;" ends as "&". The
  // character a numeric reference yields is not decoded again, so "&#38;#65;" gives "&#65;". Two
  // references that form a surrogate pair join into one character, and a lone half becomes U+FFFD.
  const TextCase cases[] = {
      {"plain", "<a><title>Hello</title></a>", "Hello"},
      {"attributes on the tag", "<title type=\"x\">Hi</title>", "Hi"},
      {"first element wins", "<title>One</title><title>Two</title>", "One"},
      {"a longer name with the same start also matches", "<titles>X</title>", "X"},
      {"no closing tag", "<title>open", ""},
      {"no element", "<name>x</name>", ""},
      {"no > after the name", "<title", ""},
      {"CDATA with markup kept", "<title><![CDATA[A <b>bold</b> move]]></title>",
       "A <b>bold</b> move"},
      {"CDATA holding ]]", "<title><![CDATA[x]] y]]></title>", "x]] y"},
      {"text around CDATA dropped", "<title> a <![CDATA[b]]> c </title>", "b"},
      {"CDATA without its end kept whole", "<title><![CDATA[b</title>", "<![CDATA[b"},
      {"ampersand entity", "<title>Q&amp;A</title>", "Q&A"},
      {"chain collapses", "<title>&amp;amp;amp;</title>", "&"},
      {"decoded ampersand starts a later entity", "<title>&amp;lt;b&amp;gt;</title>", "<b>"},
      {"all six named", "<title>&lt;&gt;&quot;&apos;&nbsp;</title>", "<>\"' "},
      {"decimal reference", "<title>It&#8217;s</title>", "It\u2019s"},
      {"hex reference", "<title>&#x2019;&#X41;</title>", "\u2019A"},
      {"reference after a decoded ampersand", "<title>&amp;#8217;</title>", "\u2019"},
      {"value above FFFF stays", "<title>&#x1F600;</title>", "&#x1F600;"},
      {"decimal above 65535 stays", "<title>&#65536;</title>", "&#65536;"},
      {"zero stays", "<title>&#0;</title>", "&#0;"},
      {"no digits stays", "<title>&#;&#x;</title>", "&#;&#x;"},
      {"leading digits only", "<title>&#65z;</title>", "A"},
      {"; too far", "<title>&#0000065;</title>", "&#0000065;"},
      {"; at 7", "<title>&#00065;</title>", "A"},
      {"no ;", "<title>&#65 and more</title>", "&#65 and more"},
      {"a reference stays, the next is read", "<title>&#x;&#66;</title>", "&#x;B"},
      {"a surrogate pair of references is one character", "<title>&#55357;&#56832;</title>",
       "\U0001F600"},
      {"a lone high half is no character", "<title>&#xD83D;x</title>", "\uFFFDx"},
      {"a lone low half is no character", "<title>&#xDE00;</title>", "\uFFFD"},
      {"a decoded reference is not decoded again", "<title>&#38;#65;</title>", "&#65;"},
  };
  // Each failing case is labelled with its description, so one failed row does not hide the
  // others.
  for (const auto& c : cases) EXPECT_EQ(GetTagText(c.input, "title"), c.expected) << c.what;
}

TEST(GetTagText, NamespacedNamesAndOddInput) {
  // A namespaced name is matched with its prefix exactly as given.
  EXPECT_EQ(GetTagText("<itunes:duration>1:00</itunes:duration>", "itunes:duration"), "1:00");
  // "<title" is not found inside "<itunes:title".
  EXPECT_EQ(GetTagText("<itunes:title>a</itunes:title>", "title"), "");
  // Empty input and an empty element both give "", so a caller cannot tell a missing element from
  // an empty one by the result.
  EXPECT_EQ(GetTagText("", "title"), "");
  EXPECT_EQ(GetTagText("<title></title>", "title"), "");
}

TEST(EnclosureUrl, QuotesApostrophesAndMissingParts) {
  // The url attribute is taken only from the first "<enclosure" tag, with either quote character
  // and across line breaks. Its entities are decoded and blanks at either end are trimmed. A value
  // whose closing quote never comes gives "".
  const TextCase cases[] = {
      {"double quotes", "<item><enclosure url=\"http://h/a.mp3\" type=\"audio/mpeg\"/></item>",
       "http://h/a.mp3"},
      {"apostrophes", "<item><enclosure url='http://h/b.mp3' length='1'/></item>",
       "http://h/b.mp3"},
      {"url on its own line", "<item><enclosure\n  length=\"5\"\n  url=\"http://h/c.mp3\"/>",
       "http://h/c.mp3"},
      {"the first enclosure", "<enclosure url=\"1.mp3\"/><enclosure url=\"2.ogg\"/>", "1.mp3"},
      {"no enclosure", "<item><media:content url=\"http://h/x.mp3\"/></item>", ""},
      {"unterminated value", "<item><enclosure url=\"http://h/a.mp3", ""},
      {"entities of the attribute decoded", "<enclosure url=\"http://h/a.mp3?k=1&amp;s=3\"/>",
       "http://h/a.mp3?k=1&s=3"},
      {"blanks around the address dropped", "<enclosure url=\" http://h/a.mp3 \"/>",
       "http://h/a.mp3"},
      {"a url before the enclosure is not it", "<link url=\"x\"/><enclosure url=\"y\"/>", "y"},
  };
  // Failures are labelled by each case's description.
  for (const auto& c : cases) EXPECT_EQ(EnclosureUrl(c.input), c.expected) << c.what;
}

TEST(ParseDuration, SecondsAndClockForms) {
  // Clock forms are read as hours:minutes:seconds from the left, so "1:2:3:4" is 1*3600 + 2*60 + 3
  // = 3723 and the fourth field is ignored. A fraction is cut off, so "1014.708375" gives 1014. A
  // field may go past 59, so "60:00" is 3600. A sign, a missing field or a letter gives 0.
  // "999999:59:59" would be 999999*3600 = 3,599,996,400 seconds, more than an int holds
  // (2,147,483,647), so it also reads as 0.
  const struct {
    const char* text;
    int seconds;
  } cases[] = {
      {"3600", 3600},
      {"1:00:00", 3600},
      {"60:00", 3600},
      {"abc", 0},
      {"", 0},
      {"1014.708375", 1014},
      {" 42 ", 42},
      {"3:00", 180},
      {"01:02:03", 3723},
      {"1:2:3:4", 3723},
      {"5:x", 0},
      {"-5", 0},
      {"-1:00", 0},
      {":30", 0},
      {"99999999999999999999", 0},  // beyond any int: unreadable, not wrapped around
      {"999999:59:59", 0},
  };
  // The duration text itself labels any failure.
  for (const auto& c : cases) EXPECT_EQ(ParseDuration(c.text), c.seconds) << c.text;
}

// ---- Items ----

TEST(ParseFeed, ItemsCountedKeptAndRead) {
  // Of the four items, only the first has both a non-empty title and an enclosure. The second
  // lacks audio, the third has an empty title, and the fourth is never closed.
  const std::string feed =
      "<rss><channel><title>Show &amp; Tell</title><link>x</link>"
      "<item><title>One</title><description>&lt;p&gt;Hi&lt;/p&gt;</description>"
      "<pubDate>Mon, 02 Jan 2024 10:00:00 GMT</pubDate><guid>g1</guid>"
      "<itunes:duration>1:01</itunes:duration>"
      "<enclosure url=\"http://h/1.mp3\"/>"
      "<podcast:chapters url=\"http://h/1.json\" type=\"application/json+chapters\"/></item>"
      "<item><title>No audio</title></item>"
      "<item><title></title><enclosure url=\"http://h/3.mp3\"/></item>"
      "<item><title>Last</title><enclosure url=\"http://h/4.mp3\"/>"  // never closed
      "</channel></rss>";
  podcasts::ParsedFeed f = ParseFeed(feed);
  EXPECT_TRUE(f.has_title);
  EXPECT_EQ(f.title, "Show & Tell");
  // The unclosed fourth item still counts as an item, even though it yields no episode.
  EXPECT_EQ(f.item_count, 4);
  ASSERT_EQ(f.episodes.size(), 1u);
  const PodcastEpisode& e = f.episodes[0];
  EXPECT_EQ(e.title, "One");
  // The description has its entities decoded once, so markup reaches the episode as tags. Removing
  // those tags is left to CleanDescription.
  EXPECT_EQ(e.description, "<p>Hi</p>");
  EXPECT_EQ(e.pub_date, "Mon, 02 Jan 2024 10:00:00 GMT");
  EXPECT_EQ(e.guid, "g1");
  // "1:01" is read as minutes and seconds: 60 + 1 = 61.
  EXPECT_EQ(e.duration, 61);
  EXPECT_EQ(e.audio_url, "http://h/1.mp3");
  // The chapters address comes from the url attribute of the podcast:chapters tag.
  EXPECT_EQ(e.chapters_url, "http://h/1.json");
}

TEST(ParseFeed, ChannelTitleNeedsChannelAndAnItem) {
  // has_title needs both a channel element and at least one item. Missing either one leaves it
  // false.
  EXPECT_FALSE(ParseFeed("<rss><channel><title>T</title></channel></rss>").has_title);
  EXPECT_FALSE(ParseFeed("<channel><title>T</title><item></item>").has_title);
  // The title is looked for before the first item only: an item's title is not the feed's.
  podcasts::ParsedFeed f =
      ParseFeed("<channel><item><title>E</title></item><title>T</title></channel>");
  EXPECT_TRUE(f.has_title);
  // has_title is true but the title is empty, because the only title element before the first item
  // is inside that item and is not taken.
  EXPECT_EQ(f.title, "");
  // An empty body gives zero items and no crash.
  EXPECT_EQ(ParseFeed("").item_count, 0);
}

// ---- Chapters ----

TEST(ParseChapters, EveryObjectOfTheListCounts) {
  const auto chapters = ParseChapters(
      R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"Intro"},)"
      R"({"startTime": 12.5},{"title":"He said \"hi\" \u00e9\ud83d\ude00","startTime":60,)"
      R"("location":{"name":"{x}"}}],"after":[{"startTime":1}]})");
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].start, 0);
  EXPECT_EQ(chapters[0].title, "Intro");
  // A fractional start keeps its fraction.
  EXPECT_EQ(chapters[1].start, 12.5);
  // A chapter without a title gets an empty one rather than being skipped.
  EXPECT_EQ(chapters[1].title, "");
  EXPECT_EQ(chapters[2].start, 60);
  EXPECT_EQ(chapters[2].title, "He said \"hi\" \u00e9\U0001F600");
}

TEST(ParseChapters, WhatIsNotAChapterList) {
  // An empty body, a missing key, a "chapters" value that is not an array, an empty array, a
  // top-level array and a broken array all give an empty list.
  for (const char* body : {"", "{}", R"({"chapters":})", R"({"chapters":[]})", R"(["chapters"])",
                           R"({"chapters":[}{"title":"x"])"}) {
    EXPECT_TRUE(ParseChapters(body).empty()) << body;
  }
  // A start that is not a finite number of seconds or is negative reads as 0.
  const auto odd = ParseChapters(
      R"({"chapters":[{"startTime":"x"},{"startTime":-4},{"startTime":1e999},{"startTime":7}]})");
  ASSERT_EQ(odd.size(), 4u);
  EXPECT_EQ(odd[0].start, 0);
  EXPECT_EQ(odd[1].start, 0);
  EXPECT_EQ(odd[2].start, 0);
  EXPECT_EQ(odd[3].start, 7);
}

// ---- Texts ----

TEST(CleanDescription, TagsEntitiesAndLineBreaks) {
  // A closing p gives two CRLF breaks, and br and a closing div give one each. Other tags vanish,
  // but a '<' with no '>' after it is kept. Runs of breaks collapse to two. In "One</p>\r\n<p>Two"
  // the </p> gives two breaks and the feed's CR LF adds a third, which the collapse brings back to
  // two. Breaks at the end are kept.
  const TextCase cases[] = {
      {"two paragraphs", "<p>One</p><p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
      {"br forms", "a<br>b<br/>c<br />d", "a\r\nb\r\nc\r\nd"},
      {"div", "<div>a</div>b", "a\r\nb"},
      {"other tags removed", "<b>bold</b> <a href=\"x\">link</a>", "bold link"},
      {"a < with no > stays", "a < b", "a < b"},
      {"entities", "&nbsp;&amp;&quot;&apos;&lt;&gt;&#39;", " &\"'<>'"},
      {"chain", "&amp;amp;lt;", "<"},
      {"three breaks become two", "a\n\n\n\nb", "a\r\n\r\nb"},
      {"CR LF of the feed counts as one break", "One</p>\r\n<p>Two", "One\r\n\r\nTwo"},
      {"CR LF kept once", "a\r\nb", "a\r\nb"},
      {"empty", "", ""},
  };
  // Failures are labelled by each case's description.
  for (const auto& c : cases) EXPECT_EQ(CleanDescription(c.input), c.expected) << c.what;
}

TEST(UrlFileExtension, PathOnly) {
  // Only the last path segment after the host is looked at, with any query or fragment cut off
  // first. When that segment has no dot the result is ".mp3", so dots in the host or in an earlier
  // folder do not count.
  const TextCase cases[] = {
      {"query cut", "https://h/episode.m4a?token=1", ".m4a"},
      {"no extension", "https://h/download", ".mp3"},
      {"dot only in the host", "https://cdn.example.com/files/audio", ".mp3"},
      {"host alone", "https://example.com", ".mp3"},
      {"fragment cut", "https://h/a.ogg#t=10", ".ogg"},
      {"dot in a folder", "https://h/v1.2/file", ".mp3"},
      {"relative", "test2.ogg", ".ogg"},
      {"empty", "", ".mp3"},
  };
  // Failures are labelled by each case's description.
  for (const auto& c : cases) EXPECT_EQ(UrlFileExtension(c.input), c.expected) << c.what;
}

TEST(FormatFetchReport, LinesEndInCrLf) {
  net::FetchReport r;
  r.status = 404;
  r.bytes_received = 10;
  r.item_count = 3;
  r.episode_count = 1;
  r.preview = "<html>";
  // Every line ends in CRLF, and blank lines separate the address, the counts and the preview.
  EXPECT_EQ(podcasts::FormatFetchReport("http://h/f", r),
            "Feed URL:\r\nhttp://h/f\r\n\r\nHTTP status: 404\r\nBytes received: 10\r\n"
            "<item> tags in XML: 3\r\nEpisodes extracted (had audio URL + title): 1\r\n\r\n"
            "Response preview (first 400 chars):\r\n<html>\r\n");
  net::FetchReport dead;
  dead.error_code = 7;
  dead.error_text = "Couldn't connect to server";
  // With no status reached and a non-zero error code, the status reads "(not reached)" and a
  // "Network error: code - text" line follows. This report, which has no preview, ends after the
  // episode count.
  EXPECT_EQ(podcasts::FormatFetchReport("u", dead),
            "Feed URL:\r\nu\r\n\r\nHTTP status: (not reached)\r\n"
            "Network error: 7 - Couldn't connect to server\r\nBytes received: 0\r\n"
            "<item> tags in XML: 0\r\nEpisodes extracted (had audio URL + title): 0\r\n");
  net::FetchReport scheme;
  scheme.error_text = "Unsupported URL scheme (expected http:// or https://)";
  // An error text with a zero code appears on an "Error:" line instead of a "Network error:" line.
  EXPECT_NE(podcasts::FormatFetchReport("ftp://x", scheme)
                .find("\r\nError: Unsupported URL scheme (expected http:// or https://)\r\n"),
            std::string::npos);
}

// ---- The corpus ----

std::string Corpus(const std::string& name) {
  // With no corpus directory this returns an empty body, and the tests that use it skip before
  // reading.
  const std::string dir = testsupport::CorpusDir();
  return dir.empty() ? std::string() : testsupport::ReadFileText(dir + "/" + name);
}

// Every feed reads without harm into valid text, whole and cut short 20 times (a download that
// ended early: an unclosed item, a tag cut in two).
TEST(FeedCorpus, EveryFeedReads) {
  const std::string dir = testsupport::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/feeds")) {
    // The file is made valid UTF-8 first. The cuts below may still land inside a multi-byte
    // character, so the reader's output must stay valid even then.
    const std::string body = text::ToValidUtf8(testsupport::ReadFileText(entry.path()));
    ++files;
    // Each pass drops cut*997 bytes from the end. The "+ (cut == 0)" lets the whole body be read
    // once even when it is empty (0 < 0 + 1), and the loop stops before a cut would take the whole
    // body. For a 2500-byte file the cuts are 0, 997 and 1994; 2991 is not below 2500, so the loop
    // ends.
    for (std::size_t cut = 0; cut <= 20 && cut * 997 < body.size() + (cut == 0); ++cut) {
      podcasts::ParsedFeed f = ParseFeed(std::string_view(body).substr(0, body.size() - cut * 997));
      // Episodes come only from items, so a feed can never have more episodes than items.
      EXPECT_LE(static_cast<int>(f.episodes.size()), f.item_count);
      for (const PodcastEpisode& e : f.episodes) {
        EXPECT_TRUE(text::IsValidUtf8(e.title)) << entry.path();
        // The description is checked after cleaning, because that is the form shown as text.
        EXPECT_TRUE(text::IsValidUtf8(CleanDescription(e.description))) << entry.path();
        EXPECT_GE(e.duration, 0);
      }
    }
  }
  // Counts the files read, so an almost empty feeds directory also fails the test.
  EXPECT_GE(files, 40);
}

// Values read from the files with a real XML parser (entities decoded once, CDATA unwrapped).
TEST(FeedCorpus, RealFeedsGiveTheirEpisodes) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << "shared corpus not present";
  // Each row holds the expected item and episode counts, the feed title, and the first episode's
  // fields. A duration of 0 is what an episode reads as when it has no readable duration.
  const struct {
    const char* file;
    int items, episodes;
    const char* feed_title;
    const char* title;
    const char* audio_url;
    const char* pub_date;
    int duration;
  } feeds[] = {
      {"animated-no-agenda.xml", 20, 20, "Animated No Agenda",
       "Animated No Agenda - It's Probably an Inside Job [EP 100!]",
       "https://noagendatube.com/static/webseed/"
       "301929e6-a83e-45ad-8901-e513ea1ab81e-1080.mp4",
       "Thu, 28 Oct 2021 00:44:34 GMT", 0},
      {"changing-the-tide.xml", 15, 15, "Changing the Tide",
       "0.00000015: Andy Schroder, Distributed Charge + A0",
       "https://t.subsplash.com/r/aHR0cHM6Ly9jZG4uc3Vic3BsYXNoLmNvbS9hdWRpb3MvR0JNOTlTLzYyNDE4MDRh"
       "LWE0MTktNGI2OS1iOGQwLTUwMjY3NmJkNTQ5NC9hdWRpby5tcDM.mp3?k=GBM99S&s=3&sapid=33xnjwg",
       "Mon, 21 Feb 2022 10:00:00 +0000", 4385},
      {"coding-blocks.xml", 83, 83, "Coding Blocks Podcast", "Search Driven Apps",
       "https://traffic.libsyn.com/secure/codingblocks/coding-blocks-episode-83.mp3?dest-id=171666",
       "Mon, 11 Jun 2018 01:20:48 +0000", 8318},
      {"design-details.xml", 102, 102, "Design Details",
       "100: Goldilocks Fidelity (feat. Daniel Burka)", "https://audio.simplecast.com/25164.mp3",
       "Mon, 01 Feb 2016 05:00:00 -0800", 3932},
      {"dk-podcast.xml", 59, 59, "Langsam gesprochene Nachrichten | Audios | DW Deutsch lernen",
       "18.03.2022 \u2013 Langsam gesprochene Nachrichten",
       "https://radiodownloaddw-a.akamaihd.net/Events/podcasts/de/2288_DKpodcast_lgn_de/"
       "5F52703B_2-podcast-2288-61170826.mp3",
       "Fri, 18 Mar 2022 09:46:00 GMT", 420},
      {"homegrown-hits.xml", 4, 4, "Homegrown Hits", "Homegrown Hits - Episode 03",
       "https://feed.homegrownhits.xyz/assets/episodes/episode-03.mp3",
       "Thu, 28 Sep 2023 16:20:00 -0500", 0},
      {"how-to-start-a-podcast.xml", 11, 11, "How to Start a Podcast",
       "10 Things I Wish I Knew Before I Started a Podcast",
       "https://dts.podtrac.com/redirect.mp3/www.buzzsprout.com/1/"
       "4969151-10-things-i-wish-i-knew-before-i-started-a-podcast.mp3?blob_id=19934570",
       "Thu, 13 Aug 2020 00:00:00 -0400", 754},
      {"launched.xml", 36, 36, "Launched", "Summer Break",
       "https://aphid.fireside.fm/d/1437767933/65632ad5-59b2-4e30-82d1-13845dce07dd/"
       "18a6d2f1-27fd-487d-ae4b-26203ee89120.mp3",
       "Tue, 18 May 2021 08:00:00 -0500", 64},
      {"no-agenda.xml", 29, 29, "No Agenda", "1393: \"Space Wake\"",
       "https://mp3s.nashownotes.com/NA-1393-2021-10-24-Final.mp3",
       "Sun, 24 Oct 2021 20:22:24 +0000", 0},
      {"podnews.xml", 300, 300, "Podnews podcasting news", "CK Goldiing explores 'telephobia'",
       "https://chtbl.com/track/podnews.net/audio/podnews200828.m4a?Mozilla50MacintoshIntelMacOSX"
       "10156AppleWebKit53736KHTMLlikeGeckoChrome8404147135Safari53736",
       "Fri, 28 Aug 2020 05:31:43 +0000", 195},
      {"rtve-podcast.xml", 6, 6, "Tiempo de valientes. El diario de Juli\u00e1n Mart\u00ednez",
       "El Ministerio del Tiempo - Tiempo de valientes: cap\u00edtulo 6",
       "http://mvod.lvlt.rtve.es/resources/TE_STIEVAL/mp3/2/4/1454604673442.mp3",
       "Mon, 21 Mar 2016 21:30:00 GMT", 148},
      {"se-radio.xml", 249, 249,
       "Software Engineering Radio - The Podcast for Professional Software Developers",
       "SE-Radio Episode 248: Axel Rauschmayer on JavaScript and ECMAScript 6",
       "http://feedproxy.google.com/~r/se-radio/~5/_V8a9ATpdxk/"
       "SE-Radio-Episode-248-Axel-Rauschmayer-on-JavaScript-and-ECMAScript-6.mp3",
       "Thu, 28 Jan 2016 10:06:52 PST", 3793},
      {"sentimental-garbage.xml", 138, 138, "Sentimental Garbage", "Barbie with Jen Cownie ",
       "https://sphinx.acast.com/p/acast/s/sentimentalgarbage/e/64ce024b17496000117178ca/media.mp3",
       "Sat, 05 Aug 2023 08:03:24 GMT", 3920},
      {"sounds-profitable.xml", 6, 6, "Sounds Profitable", "How To Buy Host-Read Ads At Scale",
       "https://chtbl.com/track/87369E/https://media.whooshkaa.com/show/13119/episode/839675.mp3",
       "Sun, 13 Jun 2021 13:04:00 -0400", 0},
      {"themnshow.xml", 54, 54, "The Mike Neumann Show", "Social Media",
       "https://op3.dev/e,pg=7a2d292c-8656-5fcf-88d2-31b10e54d7c7/mikeneumann.show/assets/static/"
       "themnshow054-20240914-FINAL.mp3",
       "Sat, 14 Sep 2024 19:05:58 +0000", 0},
      {"pc20rss.xml", 56, 56, "Podcasting 2.0", "Episode 57: Rebel Rubes",
       "https://mp3s.nashownotes.com/PC20-57-2021-10-08-Final.mp3",
       "Fri, 08 Oct 2021 18:55:32 +0000", 0},
  };
  for (const auto& f : feeds) {
    // Labels every failure below with the feed file it came from.
    SCOPED_TRACE(f.file);
    podcasts::ParsedFeed parsed = ParseFeed(Corpus(std::string("feeds/") + f.file));
    EXPECT_EQ(parsed.item_count, f.items);
    // ASSERT stops the whole test on a mismatch, which also keeps front() from running on an empty
    // list. The files after a failing one go unchecked.
    ASSERT_EQ(static_cast<int>(parsed.episodes.size()), f.episodes);
    EXPECT_TRUE(parsed.has_title);
    EXPECT_EQ(parsed.title, f.feed_title);
    const PodcastEpisode& first = parsed.episodes.front();
    EXPECT_EQ(first.title, f.title);
    EXPECT_EQ(first.audio_url, f.audio_url);
    EXPECT_EQ(first.pub_date, f.pub_date);
    EXPECT_EQ(first.duration, f.duration);
  }
}

TEST(FeedCorpus, SmallCasesOfTheCorpus) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << "shared corpus not present";
  podcasts::ParsedFeed none = ParseFeed(Corpus("feeds/no_enclosure.rss"));
  EXPECT_EQ(none.item_count, 3);
  ASSERT_EQ(none.episodes.size(), 2u);
  // A relative enclosure address is kept as written, not resolved.
  EXPECT_EQ(none.episodes[1].audio_url, "test2.ogg");
  EXPECT_EQ(ParseFeed(Corpus("feeds/no_title.rss")).episodes.size(), 0u);
  // at(0) throws if the feed gives no episode, which fails the test rather than reading past the
  // end.
  EXPECT_EQ(ParseFeed(Corpus("feeds/leading_space_url.rss")).episodes.at(0).audio_url,
            "http://example.com/example.mp3");
  podcasts::ParsedFeed chapters = ParseFeed(Corpus("feeds/episode_podcast_chapters.rss"));
  ASSERT_EQ(chapters.episodes.size(), 1u);
  EXPECT_FALSE(chapters.episodes[0].chapters_url.empty());
  EXPECT_EQ(ParseFeed(Corpus("feeds/amp30.xml")).episodes.size(), 0u);
  EXPECT_EQ(ParseFeed(Corpus("feeds/pp-empty.rss")).item_count, 0);
}

TEST(ChapterCorpus, CountsOfTheFiles) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << "shared corpus not present";
  const struct {
    const char* file;
    std::size_t count;
    const char* sixth_title;
  } files[] = {
      {"pn-example.json", 9, "Donations"},
      {"pn-exampleComplex.json", 11, "Played song by artist"},
      {"podcast-namespace-chapters.empty.json", 0, nullptr},
      {"podcast-namespace-chapters.github-example-rssblue-variant.json", 9, "Donations"},
  };
  for (const auto& f : files) {
    const auto chapters = ParseChapters(Corpus(std::string("chapters-json/") + f.file));
    EXPECT_EQ(chapters.size(), f.count) << f.file;
    // The title is checked only when at least six chapters exist, so a wrong count fails above
    // without indexing out of range.
    if (f.sixth_title && chapters.size() > 5) {
      EXPECT_EQ(chapters[5].title, f.sixth_title) << f.file;
    }
  }
}

// ---- Fetches from a loopback server ----

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // no_proxy keeps a proxy set in the environment from being used for the loopback server.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.ok());
    // Shorter fetch time-outs are set for these tests. TearDown puts back the default-constructed
    // values so later tests do not inherit them.
    net::SetDefaultFetchTimeouts({2000, 4000});
  }
  void TearDown() override { net::SetDefaultFetchTimeouts(net::FetchTimeouts{}); }

  // Every route is served with an RSS content type whatever its body. The kind chooses between a
  // normal answer and a NotFound one.
  void Serve(const std::string& path, std::string body,
             IcyRoute::Kind kind = IcyRoute::Kind::Http) {
    IcyRoute r;
    r.kind = kind;
    r.live = false;
    r.payload = std::move(body);
    r.content_type = "application/rss+xml";
    server_.SetRoute(path, std::move(r));
  }

  IcyServer server_;
};

// Two items, of which only the first has an enclosure: one episode out of two items.
const char* kFeed =
    "<rss><channel><title>Loop</title><item><title>E1</title>"
    "<enclosure url=\"http://h/1.mp3\"/></item><item><title>E2</title></item></channel></rss>";

TEST_F(FetchTest, FeedFetchedReadAndReported) {
  Serve("/feed", kFeed);
  std::string title = "old";
  std::vector<PodcastEpisode> episodes(3);
  net::FetchReport report;
  // The title and the episode list are replaced rather than added to. The three placeholder
  // episodes are gone afterwards.
  EXPECT_TRUE(podcasts::FetchFeed(server_.Url("/feed"), "", "", &title, &episodes, &report));
  EXPECT_EQ(title, "Loop");
  ASSERT_EQ(episodes.size(), 1u);
  EXPECT_EQ(episodes[0].title, "E1");
  EXPECT_EQ(report.status, 200u);
  EXPECT_EQ(report.item_count, 2);
  EXPECT_EQ(report.episode_count, 1);
  // With an empty user and password, no authorization header is sent at all. Header names are
  // looked up in lower case.
  EXPECT_EQ(server_.Requests().at(0).headers.count("authorization"), 0u);
}

TEST_F(FetchTest, CredentialsGoAsBasicAuthentication) {
  Serve("/private", kFeed);
  std::vector<PodcastEpisode> episodes;
  EXPECT_TRUE(
      podcasts::FetchFeed(server_.Url("/private"), "user", "pa:ss", nullptr, &episodes, nullptr));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Basic authentication is sent with the request: user:pa:ss in base64.
  const auto& headers = requests[0].headers;
  ASSERT_EQ(headers.count("authorization"), 1u);
  // The colon inside the password goes into the encoded "user:pa:ss" unchanged.
  EXPECT_EQ(headers.at("authorization"), "Basic dXNlcjpwYTpzcw==");
}

TEST_F(FetchTest, ErrorPagesAndEmptyAnswers) {
  // An error page holding items is read like a feed; the report shows the status.
  Serve("/gone", kFeed, IcyRoute::Kind::NotFound);
  std::vector<PodcastEpisode> episodes;
  net::FetchReport report;
  // A 404 answer still returns true here, because its body holds an item with audio.
  EXPECT_TRUE(podcasts::FetchFeed(server_.Url("/gone"), "", "", nullptr, &episodes, &report));
  EXPECT_EQ(report.status, 404u);
  EXPECT_EQ(episodes.size(), 1u);

  // A page without items: false, the title left alone, the counts 0.
  Serve("/page", "<html><title>Not a feed</title></html>");
  std::string title = "kept";
  // With no items the call returns false and leaves the title alone. The episode list is still
  // emptied, dropping the episode from the 404 fetch.
  EXPECT_FALSE(podcasts::FetchFeed(server_.Url("/page"), "", "", &title, &episodes, &report));
  EXPECT_EQ(title, "kept");
  EXPECT_TRUE(episodes.empty());
  EXPECT_EQ(report.item_count, 0);
  EXPECT_NE(podcasts::FormatFetchReport(server_.Url("/page"), report).find("<item> tags in XML: 0"),
            std::string::npos);

  // Nothing listening: not reached.
  const std::string refused = "http://127.0.0.1:1/feed";
  // Nothing listens on port 1 of the loopback address, so the connection fails and the status
  // stays 0.
  EXPECT_FALSE(podcasts::FetchFeed(refused, "", "", nullptr, &episodes, &report));
  EXPECT_EQ(report.status, 0u);
  EXPECT_NE(podcasts::FormatFetchReport(refused, report).find("HTTP status: (not reached)"),
            std::string::npos);
}

TEST_F(FetchTest, ChaptersFetched) {
  Serve("/ch.json", R"({"chapters":[{"startTime":0,"title":"A"},{"startTime":5}]})");
  std::vector<tags::Chapter> chapters(1);
  // The vector is replaced: its one placeholder chapter becomes the two fetched ones.
  EXPECT_TRUE(podcasts::FetchChapters(server_.Url("/ch.json"), &chapters));
  EXPECT_EQ(chapters.size(), 2u);
  // An empty address gives false and also clears the list.
  EXPECT_FALSE(podcasts::FetchChapters("", &chapters));
  EXPECT_TRUE(chapters.empty());
  Serve("/bad.json", "{}");
  // A body that is valid JSON but has no chapter list gives false.
  EXPECT_FALSE(podcasts::FetchChapters(server_.Url("/bad.json"), &chapters));
}

}  // namespace

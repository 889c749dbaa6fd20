// OPML: the export's exact bytes, the round trip of awkward names and addresses, the reader's
// tolerance (quotes, apostrophes, entities, attribute spellings), the corpus lists, the file
// limits and the atomic write.
#include "opml.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "media.h"
#include "profile.h"

namespace {

using podcasts::OpmlFeed;
using podcasts::ParseOpml;
using podcasts::PodcastSubscription;

// Builds a subscription with only a name and a feed address set; every other field keeps its
// default, which is all the OPML writer and reader touch.
PodcastSubscription Sub(std::string name, std::string url) {
  PodcastSubscription s;
  s.name = std::move(name);
  s.feed_url = std::move(url);
  return s;
}

// The writer escapes &, <, >, and " in both attributes. The apostrophe becomes &apos; in text but
// stays literal in xmlUrl. Output opens with the UTF-8 byte-order mark, indents by two spaces, and
// writes each subscription as one self-closing rss outline.
TEST(Opml, ExportBytes) {
  EXPECT_EQ(podcasts::WriteOpml({Sub("Tom's <\"Show\"> & Co", "http://h/f?a=1&b='2'\"<>")}),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<opml version=\"2.0\">\n"
            "  <head>\n"
            "    <title>Sonderlane Podcast Subscriptions</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <outline type=\"rss\" text=\"Tom&apos;s &lt;&quot;Show&quot;&gt; &amp; Co\" "
            "xmlUrl=\"http://h/f?a=1&amp;b='2'&quot;&lt;&gt;\"/>\n"
            "  </body>\n"
            "</opml>\n");
}

// Each value must come back byte for byte in the order written. Text that already looks like an
// entity ("&amp; literally", "&lt;") proves escaping and unescaping each happen exactly once. The
// emoji checks that four-byte UTF-8 passes through.
TEST(Opml, RoundTripKeepsNamesAndAddresses) {
  const std::vector<PodcastSubscription> subs = {
      Sub("Q&A \"Live\" it's <on>", "https://h/feed?x=1&y=2&amp=3"),
      Sub("Caf\u00e9 \u2013 \U0001F600", "http://h/a'b"), Sub("&amp; literally", "http://h/&lt;")};
  testsupport::TempDir dir;
  const std::string path = dir.file("podcasts.opml");
  ASSERT_TRUE(podcasts::WriteOpmlFile(path, subs));
  // Reading the file back, rather than parsing the string, also covers the file writer and reader
  // paths.
  const std::vector<OpmlFeed> feeds = podcasts::ReadOpmlFile(path);
  ASSERT_EQ(feeds.size(), subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    EXPECT_EQ(feeds[i].title, subs[i].name);
    EXPECT_EQ(feeds[i].xml_url, subs[i].feed_url);
  }
}

// The parser works on bare outline fragments, with no opml, head or body around them. An outline
// needs a non-blank address to count, so a folder outline is dropped while its child is kept.
// &amp;lt; decodes once, to the literal &lt;. A lone 0xC3 byte is not complete UTF-8 and becomes
// U+FFFD.
TEST(Opml, ReaderTolerance) {
  const struct {
    const char* what;
    std::string text;
    std::vector<OpmlFeed> feeds;
  } cases[] = {
      {"apostrophes", "<outline text='A' xmlUrl='http://a'/>", {{"A", "http://a"}}},
      {"xmlurl when xmlUrl is empty",
       "<outline text=\"A\" xmlUrl=\"\" xmlurl=\"http://b\">",
       {{"A", "http://b"}}},
      {"xmlURL spelled otherwise",
       "<outline title=\"T\" xmlURL=\"http://c\"/>",
       {{"T", "http://c"}}},
      {"title when text is empty or blank",
       "<outline text=\" \" title=\"T\" xmlUrl=\"u\"/>",
       {{"T", "u"}}},
      {"no address: skipped",
       "<outline text=\"Folder\"><outline text=\"F\" xmlUrl=\"u\"/>",
       {{"F", "u"}}},
      {"entities",
       "<outline text=\"a&amp;b&lt;&gt;&quot;&apos;&#230;&amp;lt;\" xmlUrl=\"u?a&amp;b\"/>",
       {{"a&b<>\"'\u00e6&lt;", "u?a&b"}}},
      {"blanks around values",
       "<outline text=\" A \" xmlUrl=\"  http://d \n\"/>",
       {{"A", "http://d"}}},
      {"> inside a value", "<outline text=\"a > b\" xmlUrl=\"u\"/>", {{"a > b", "u"}}},
      {"a text attribute inside another's name is not it",
       "<outline mytext=\"no\" text=\"yes\" xmlUrl=\"u\"/>",
       {{"yes", "u"}}},
      {"spaces around =", "<outline text = \"A\" xmlUrl= 'u' />", {{"A", "u"}}},
      {"other elements", "<outlines xmlUrl=\"x\"/><outline-x xmlUrl=\"y\"/>", {}},
      {"unterminated value", "<outline text=\"A\" xmlUrl=\"http://e", {}},
      {"invalid UTF-8 replaced", "<outline text=\"\xC3\" xmlUrl=\"u\"/>", {{"\uFFFD", "u"}}},
      {"empty", "", {}},
  };
  // The expected feeds are written as {title, xml_url} pairs; the case's label names any failing
  // case.
  for (const auto& c : cases) EXPECT_EQ(ParseOpml(c.text), c.feeds) << c.what;
}

TEST(Opml, CorpusLists) {
  const std::string dir = testsupport::CorpusDir();
  // The test skips rather than fails when no corpus directory is found, so it only runs where the
  // shared files exist.
  if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
  // Feed counts read from the files by hand.
  const struct {
    const char* file;
    std::size_t feeds;
  } lists[] = {
      {"concatenated-documents.xml", 2},
      {"directory.opml", 0},
      {"hier-2-nested.xml", 1},
      {"html-entity-attribute.xml", 2},
      {"opml_version-missing.xml", 0},
      {"outline-duplication-1.xml", 2},
      {"outline_text-overrides_title.xml", 1},
      {"outline_title-text_empty.xml", 1},
      {"outline_title-text_missing.xml", 1},
      {"outline_xmlUrl-empty.xml", 0},
      {"outline_xmlUrl-miscapitalized.xml", 1},
      {"outline_xmlUrl-whitespace.xml", 1},
      {"places.opml", 0},
      {"subscriptions.opml", 13},
      {"undefined-entity-attribute.xml", 1},
  };
  // Every file in the folder is read, even ones not in the table, so unexpected files must at
  // least not crash the reader. Only listed files are counted.
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/opml")) {
    const std::vector<OpmlFeed> feeds = podcasts::ReadOpmlFile(entry.path());
    for (const auto& l : lists) {
      if (entry.path().filename() == l.file) {
        EXPECT_EQ(feeds.size(), l.feeds) << l.file;
        ++checked;
      }
    }
  }
  // Fails if a listed file is missing or renamed, because then fewer than all fifteen entries are
  // matched.
  EXPECT_EQ(checked, std::size(lists));

  // The first feed of the larger list is pinned by both title and address, so the order and the
  // values are checked, not just the count of 13.
  const auto subs = podcasts::ReadOpmlFile(dir + "/opml/subscriptions.opml");
  ASSERT_FALSE(subs.empty());
  EXPECT_EQ(subs[0], (OpmlFeed{"The Verge", "https://www.theverge.com/rss/index.xml"}));
  // In this file the text is empty, so the title attribute supplies the name "feedname".
  const auto blank = podcasts::ReadOpmlFile(dir + "/opml/outline_title-text_empty.xml");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0], (OpmlFeed{"feedname", "http://domain.com/feed"}));
  // The second feed's title must arrive as UTF-8 containing æ, showing the entity in the attribute
  // was decoded rather than kept or dropped.
  const auto html = podcasts::ReadOpmlFile(dir + "/opml/html-entity-attribute.xml");
  ASSERT_EQ(html.size(), 2u);
  EXPECT_EQ(html[1].title, "arch\u00e6ology");
}

TEST(Opml, FilesThatGiveNothing) {
  testsupport::TempDir dir;
  EXPECT_TRUE(podcasts::ReadOpmlFile(dir.file("missing.opml")).empty());
  testsupport::WriteFileBytes(dir.file("empty.opml"), "");
  EXPECT_TRUE(podcasts::ReadOpmlFile(dir.file("empty.opml")).empty());
  // A directory path yields no feeds rather than an error.
  EXPECT_TRUE(podcasts::ReadOpmlFile(dir.path().string()).empty());  // a folder

  const std::string one = "<outline text=\"A\" xmlUrl=\"u\"/>";
  std::string big = one;
  // Pads the one outline with spaces to exactly 10 × 1024 × 1024 = 10485760 bytes, the largest
  // size still read.
  big.resize(10 * 1024 * 1024, ' ');
  testsupport::WriteFileBytes(dir.file("limit.opml"), big);
  EXPECT_EQ(podcasts::ReadOpmlFile(dir.file("limit.opml")).size(), 1u);
  // One byte more, 10485761, makes the reader return nothing at all, not a partial result.
  big += ' ';
  testsupport::WriteFileBytes(dir.file("over.opml"), big);
  EXPECT_TRUE(podcasts::ReadOpmlFile(dir.file("over.opml")).empty());
}

TEST(Opml, FailedWriteLeavesTheOldFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("podcasts.opml");
  ASSERT_TRUE(podcasts::WriteOpmlFile(path, {Sub("Old", "http://old")}));
  // Makes the first write fail with ENOSPC, so the new file's contents never get fully written.
  profile::testing::FailNthWrite(1, ENOSPC);
  EXPECT_FALSE(podcasts::WriteOpmlFile(path, {Sub("New", "http://new")}));
  // Clears the injected failure before reading back, so the check reads the file as it was left.
  profile::testing::FailNthWrite(0, 0);
  EXPECT_EQ(podcasts::ReadOpmlFile(path), (std::vector<OpmlFeed>{{"Old", "http://old"}}));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  // Counting every entry shows that the failed write removed whatever temporary file it used,
  // leaving only the old file.
  EXPECT_EQ(files, 1u);  // no temporary left behind
  // A missing parent folder makes even an empty list fail to write.
  EXPECT_FALSE(podcasts::WriteOpmlFile(dir.file("no/such/folder/x.opml"), {}));
}

}  // namespace

// Importing favorites from PLS and M3U files and exporting them: the parsers on tables of cases,
// the export's exact bytes, and a round trip through a real file and a real database file.
#include <gtest/gtest.h>

#include <filesystem>

#include "favorites_files.h"
#include "library_test_db.h"
#include "media.h"

namespace radio {
namespace {

using namespace std::string_literals;
using Stations = std::vector<ImportedStation>;

// A gap between entry numbers does not end the scan. An entry without a Title is named by its
// address. Only http and https entries become stations. The last case's Windows-1252 bytes are
// converted to UTF-8.
TEST(FavoritesFilesTest, PlsStations) {
  struct Case {
    const char* what;
    std::string text;
    Stations expected;
  };
  // The labels state each rule. Entries are read only up to File1000 and only under a playlist
  // section matched in any case.
  const Case cases[] = {
      {"File1 and File5 only: the gap does not end the scan",
       "[playlist]\nFile1=http://127.0.0.1/one\nTitle1=One\nFile5=https://127.0.0.1/five\n",
       {{"One", "http://127.0.0.1/one"}, {"https://127.0.0.1/five", "https://127.0.0.1/five"}}},
      {"any case of the section, the keys and the scheme; local files and other schemes left out",
       "[PlayList]\r\nfile1=C:\\music\\a.mp3\r\nFILE2=HTTP://127.0.0.1/two\r\ntitle2=Two\r\n"
       "File3=ftp://127.0.0.1/x\r\nFile4=\r\n",
       {{"Two", "HTTP://127.0.0.1/two"}}},
      {"the thousandth entry counts, the one after it does not",
       "[playlist]\nFile1000=http://127.0.0.1/last\nFile1001=http://127.0.0.1/beyond\n",
       {{"http://127.0.0.1/last", "http://127.0.0.1/last"}}},
      {"an entry of another section is not read", "[other]\nFile1=http://127.0.0.1/x\n", {}},
      {"a title that is not UTF-8 is read as Windows-1252",
       "[playlist]\nFile1=http://127.0.0.1/r\nTitle1=Radio Caf\xe9 \x80\n",
       {{"Radio Caf\xc3\xa9 \xe2\x82\xac", "http://127.0.0.1/r"}}},
  };
  // ParsePlsStations returns stations as {name, url} in file order.
  for (const Case& c : cases) EXPECT_EQ(ParsePlsStations(c.text), c.expected) << c.what;
}

// A name from EXTINF waits for the next address line and is used once. A non-address line clears
// it. Comments and blank lines keep it.
TEST(FavoritesFilesTest, M3uStations) {
  struct Case {
    const char* what;
    std::string text;
    Stations expected;
  };
  // The cases holding NUL bytes use the s suffix so the embedded zeros stay in the std::string.
  // The long line is 17 + 4100 = 4117 bytes, over the 4095 limit.
  const Case cases[] = {
      {"EXTINF names the next address, the name is then forgotten",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1, \tJazz "
       "FM\r\nhttp://127.0.0.1/jazz\r\nhttp://127.0.0.1/rock\r\n",
       {{"Jazz FM", "http://127.0.0.1/jazz"}, {"http://127.0.0.1/rock", "http://127.0.0.1/rock"}}},
      {"an EXTINF line without a comma leaves the address named by itself",
       "#EXTINF:-1 Jazz FM\nhttp://127.0.0.1/jazz\n",
       {{"http://127.0.0.1/jazz", "http://127.0.0.1/jazz"}}},
      {"an EXTINF line without a comma keeps the name pending before it",
       "#extinf:-1,Kept\n#EXTINF:no comma\n  \t HTTPS://127.0.0.1/k \t\r\n",
       {{"Kept", "HTTPS://127.0.0.1/k"}}},
      {"an address without a scheme is no station and clears the pending name",
       "#EXTINF:-1,Lost\n127.0.0.1/nothing\nhttp://127.0.0.1/a\n",
       {{"http://127.0.0.1/a", "http://127.0.0.1/a"}}},
      {"comments and blank lines keep the pending name",
       "#EXTINF:-1,Named\n# a comment\n\n   \nhttp://127.0.0.1/n\n",
       {{"Named", "http://127.0.0.1/n"}}},
      {"a line that is not UTF-8 is read as Windows-1252, a UTF-8 line as it is",
       "#EXTINF:-1,Caf\xe9\nhttp://127.0.0.1/c\n#EXTINF:-1,Caf\xc3\xa9\nhttp://127.0.0.1/d\n",
       {{"Caf\xc3\xa9", "http://127.0.0.1/c"}, {"Caf\xc3\xa9", "http://127.0.0.1/d"}}},
      {"a NUL byte ends its line's text",
       "#EXTINF:-1,Cut\0tail\nhttp://127.0.0.1/z\n"s,
       {{"Cut", "http://127.0.0.1/z"}}},
      {"a line longer than 4095 bytes is no station",
       "http://127.0.0.1/" + std::string(4100, 'a') + "\nhttp://127.0.0.1/ok\n",
       {{"http://127.0.0.1/ok", "http://127.0.0.1/ok"}}},
      {"UTF-16 with its byte-order mark",
       "\xFF\xFE#\0E\0X\0T\0I\0N\0F\0:\0-\0"
       "1\0,\0\xE9\0\n\0h\0t\0t\0p\0:\0/\0/\0x\0\n\0"s,
       {{"\xC3\xA9", "http://x"}}},
  };
  // ParseM3uStations also detects the input's encoding: UTF-8 with or without its byte-order mark,
  // UTF-16LE with FF FE, and Windows-1252 for lines that are not UTF-8.
  for (const Case& c : cases) EXPECT_EQ(ParseM3uStations(c.text), c.expected) << c.what;
}

// The parser is chosen by the extension in any case. PLS text in a .m3u8 file is read as M3U,
// finds no address line, and gives nothing.
TEST(FavoritesFilesTest, TheExtensionChoosesTheParser) {
  testsupport::TempDir dir;
  const std::string pls = "[playlist]\nFile1=http://127.0.0.1/p\nTitle1=P\n";
  testsupport::WriteFileBytes(dir.file("list.PLS"), pls);
  testsupport::WriteFileBytes(dir.file("list.m3u8"), pls);  // read as M3U: no station line
  // A folder named like a playlist checks that a non-file gives an empty list, the same as a
  // missing file.
  std::filesystem::create_directory(dir.file("folder.pls"));
  EXPECT_EQ(ReadStationsFile(dir.file("list.PLS")), (Stations{{"P", "http://127.0.0.1/p"}}));
  EXPECT_EQ(ReadStationsFile(dir.file("list.m3u8")), Stations{});
  EXPECT_EQ(ReadStationsFile(dir.file("missing.m3u")), Stations{});
  EXPECT_EQ(ReadStationsFile(dir.file("folder.pls")), Stations{});
}

// Real playlists written by other programs, when the shared corpus is present.
TEST(FavoritesFilesTest, CorpusPlaylists) {
  // The test skips when the shared corpus is absent.
  const std::string corpus = testsupport::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
  const std::string dir = corpus + "/playlists/";
  // The fourth entry's long title must be kept whole, not cut at a space or at a length.
  Stations soma = ReadStationsFile(dir + "pls_somafm.pls");
  ASSERT_EQ(soma.size(), 4u);
  EXPECT_EQ(soma[3], (ImportedStation{
                         "SomaFM: Groove Salad (Firewall-friendly 128k mp3) A nicely chilled plate "
                         "of ambient beats and grooves.",
                         "http://ice.somafm.com/groovesalad"}));
  // Local Windows paths are no stations; the two addresses are.
  Stations mixed = ReadStationsFile(dir + "playlist.pls");
  EXPECT_EQ(mixed,
            (Stations{{"Weird Al: Bad Hair Day - Gump", "http://www.site.com/~user/gump.mp3"},
                      {"My Cool Stream", "http://www.site.com:8000/listen.pls"}}));
  EXPECT_TRUE(ReadStationsFile(dir + "playlist-utf16le-bom.m3u").empty());  // local files only
}

// A newline in a name becomes a space so the name stays on its EXTINF line. Lines end in CRLF. An
// empty list still gives the byte-order mark and the #EXTM3U header.
TEST(FavoritesFilesTest, ExportIsExactBytes) {
  std::vector<RadioFavorite> list = {{1, "Jazz", "http://127.0.0.1/jazz"},
                                     {2, "Rock\nRoll", "http://127.0.0.1/rock"}};
  EXPECT_EQ(ExportBytes(list),
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Jazz\r\nhttp://127.0.0.1/jazz\r\n"
            "#EXTINF:-1,Rock Roll\r\nhttp://127.0.0.1/rock\r\n");
  EXPECT_EQ(ExportBytes({}), "\xEF\xBB\xBF#EXTM3U\r\n");
}

// The round trip needs a real favorites table, so the fixture registers that group.
class FavoritesRoundTripTest : public testsupport::LibraryDbTest {
 protected:
  FavoritesRoundTripTest() : LibraryDbTest({FavoritesTableGroup()}) {}
};

// The names mix accented Latin, Cyrillic and Japanese with commas. A comma inside the name must
// survive, because the reader splits an EXTINF line at its first comma only.
TEST_F(FavoritesRoundTripTest, ExportedStationsImportAsTheSame) {
  ASSERT_TRUE(OpenDb());
  const std::vector<std::pair<std::string, std::string>> stations = {
      {"Radio Café Zürich", "http://127.0.0.1:8000/caf%C3%A9"},
      {"Радио Ретро", "https://127.0.0.1/retro?x=1,2"},
      {"ラジオ, with a comma", "http://127.0.0.1/jp"}};
  for (const auto& [name, url] : stations) ASSERT_GT(AddRadioFavorite(name, url), 0);
  const std::vector<RadioFavorite> before = ListRadioFavorites();
  const std::string path = dir_.file("favorites.m3u");
  // The file must hold exactly the bytes ExportBytes builds for the same list.
  ASSERT_TRUE(ExportFavoritesFile(path, before));
  EXPECT_EQ(testsupport::ReadFileText(path), ExportBytes(before));

  // Deleting every favorite first lets the imported list be compared with the original, in order.
  for (const RadioFavorite& f : before) ASSERT_TRUE(DeleteRadioFavorite(f.id));
  // The import returns the number of favorites it added.
  EXPECT_EQ(ImportFavoritesFile(path), 3);
  std::vector<std::pair<std::string, std::string>> after;
  for (const RadioFavorite& f : ListRadioFavorites()) after.emplace_back(f.name, f.url);
  std::vector<std::pair<std::string, std::string>> expected;
  for (const RadioFavorite& f : before) expected.emplace_back(f.name, f.url);
  EXPECT_EQ(after, expected);

  // Import adds duplicates; a folder that cannot be written to keeps nothing half-written.
  EXPECT_EQ(ImportFavoritesFile(path), 3);
  // A second import of the same three stations gives 3 + 3 = 6, since import does no
  // deduplication.
  EXPECT_EQ(ListRadioFavorites().size(), 6u);
  // Export fails for a missing folder and must not create it.
  EXPECT_FALSE(ExportFavoritesFile(dir_.file("missing/favorites.m3u"), before));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
}

// OpenDb is never called here, so the database is not open.
TEST_F(FavoritesRoundTripTest, ImportWithoutADatabaseAddsNothing) {
  testsupport::WriteFileBytes(dir_.file("a.m3u"), "http://127.0.0.1/a\n");
  EXPECT_EQ(ImportFavoritesFile(dir_.file("a.m3u")), 0);  // no database open: every add fails
}

}  // namespace
}  // namespace radio

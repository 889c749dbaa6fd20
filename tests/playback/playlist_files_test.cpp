// Playlist files and folder scans on real files in a temporary folder: the M3U and PLS reading
// rules (byte-order marks, directives, relative and absolute lines, URLs, folders, Windows-1252,
// UTF-16),
// M3U writing read back, pasted text, folder loading, and the real-world corpus playlists.
#include "playlist_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "media.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path) { WriteFileBytes(path, ""); }

// Each path is checked against both predicates on its own. The cases show that only the text after
// the last dot of the final path part counts, in any letter case. So "dir.mp3/file" has no
// extension, "song.mp3." has an empty one, ".opus" and "t.tar.ogg" count as audio, playlists are
// never supported audio, and "e.mp4" is neither.
TEST(PlaylistFilesTest, SupportedAndPlaylistExtensions) {
  struct Case {
    const char* path;
    bool supported;
    bool playlist;
  } cases[] = {
      {"a.mp3", true, false},     {"/x/A.FLAC", true, false},     {"b.MiDi", true, false},
      {"c.dsf", true, false},     {"d.m4b", true, false},         {"e.mp4", false, false},
      {"noext", false, false},    {"dir.mp3/file", false, false}, {".opus", true, false},
      {"t.tar.ogg", true, false}, {"list.M3U", false, true},      {"list.m3u8", false, true},
      {"radio.PLS", false, true}, {"list.m3u.bak", false, false}, {"song.mp3.", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playback::IsSupportedExtension(c.path), c.supported) << c.path;
    EXPECT_EQ(playback::IsPlaylistFile(c.path), c.playlist) << c.path;
  }
}

TEST(PlaylistFilesTest, M3uWithBomDirectivesRelativeAbsoluteUrlAndFolder) {
  TempDir dir;
  // The trailing slash lets every expected relative entry be written as base plus the name the
  // playlist gives.
  std::string base = dir.path().string() + "/";
  fs::create_directories(base + "album/inner");
  Touch(base + "album/one.mp3");
  Touch(base + "album/cover.jpg");
  Touch(base + "album/inner/two.flac");
  std::string text =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#EXTINF:123,Artist - Title\r\n"
      "  music/song.mp3 \t\r\n"  // relative, padded
      "/abs/path/x.ogg\r\n"
      "\r\n"
      "# a comment\r\n"
      "HTTPS://radio.example/stream\r\n"
      "album\r\n"
      "C:\\Music\\y.mp3\r\n"
      "..\\rel\\z.mp3\r\n"
      "missing.wav";  // no line end at the end of the file
  WriteFileBytes(base + "list.m3u", text);
  std::vector<std::string> got = playback::ReadPlaylistFile(base + "list.m3u");
  // Eleven text lines give eight entries. The byte-order mark, #EXTM3U, #EXTINF, the comment and
  // the blank line yield nothing, and the padded line is trimmed. The folder line adds two audio
  // files but not cover.jpg, and the missing file is still kept.
  ASSERT_EQ(got.size(), 8u);
  // A relative line is joined to the playlist's own folder, not the working directory.
  EXPECT_EQ(got[0], base + "music/song.mp3");
  EXPECT_EQ(got[1], "/abs/path/x.ogg");
  EXPECT_EQ(got[2], "HTTPS://radio.example/stream");
  // The recursion reaches album/inner. "inner" sorts before "one.mp3", so the nested file comes
  // first.
  EXPECT_EQ(got[3], base + "album/inner/two.flac");  // the folder's files in name order
  EXPECT_EQ(got[4], base + "album/one.mp3");
  // Backslash paths, absolute or relative, are kept exactly as written and are never joined with
  // base.
  EXPECT_EQ(got[5], "C:\\Music\\y.mp3");
  EXPECT_EQ(got[6], "..\\rel\\z.mp3");
  EXPECT_EQ(got[7], base + "missing.wav");
}

TEST(PlaylistFilesTest, LineEncodings) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  // Windows-1252: é is E9, the euro sign 80; a UTF-8 line stays as it is.
  WriteFileBytes(base + "ansi.m3u", "Caf\xE9.mp3\n\x80uro.mp3\n");
  WriteFileBytes(base + "utf8.m3u8", "#EXTM3U\nCaf\xC3\xA9 \xE2\x82\xAC.mp3\n");
  // An overlong encoding of '/' is not UTF-8: it is read byte by byte as Windows-1252.
  WriteFileBytes(base + "overlong.m3u", "a\xC0\xAF.mp3\n");
  // Each line is judged on its own, so one file can mix single-byte lines with lines already in
  // UTF-8. The result is always UTF-8.
  EXPECT_EQ(playback::ReadPlaylistFile(base + "ansi.m3u"),
            (std::vector<std::string>{base + "Caf\xC3\xA9.mp3", base + "\xE2\x82\xACuro.mp3"}));
  EXPECT_EQ(playback::ReadPlaylistFile(base + "utf8.m3u8"),
            (std::vector<std::string>{base + "Caf\xC3\xA9 \xE2\x82\xAC.mp3"}));
  EXPECT_EQ(playback::ReadPlaylistFile(base + "overlong.m3u"),
            (std::vector<std::string>{base + "a\xC3\x80\xC2\xAF.mp3"}));
}

// Lines longer than the reader's buffer are not dropped or merged into the next line.
TEST(PlaylistFilesTest, HugeLineIsReadInPiecesAndTheNextLineSurvives) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  std::string huge(10000, 'a');
  WriteFileBytes(base + "huge.m3u", "/first.mp3\n" + huge + "\n/after.mp3\n");
  std::vector<std::string> got = playback::ReadPlaylistFile(base + "huge.m3u");
  // The 10000-byte line is cut into 4095 + 4095 + 1810 bytes. Each piece becomes its own relative
  // entry, giving five entries in all.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "/first.mp3");
  EXPECT_EQ(got[1], base + std::string(4095, 'a'));
  EXPECT_EQ(got[2], base + std::string(4095, 'a'));
  EXPECT_EQ(got[3], base + std::string(10000 - 2 * 4095, 'a'));
  EXPECT_EQ(got[4], "/after.mp3");
}

// Empty and unopenable playlists give an empty list for both formats, not an error.
TEST(PlaylistFilesTest, EmptyMissingAndSelfNamingPlaylists) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  WriteFileBytes(base + "empty.m3u", "");
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "empty.m3u").empty());
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "absent.m3u").empty());
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "absent.pls").empty());
  // A playlist naming itself and its own folder: entries, not a loop.
  Touch(base + "song.mp3");
  // The playlist names itself twice and "." once.
  WriteFileBytes(base + "self.m3u", "self.m3u\n" + base + "self.m3u\n.\n");
  // Both self-references come back as plain entries, so a playlist entry is not opened again while
  // reading. "." expands to the folder's audio files only, keeping the "./" form, and self.m3u is
  // not among them.
  std::vector<std::string> got = playback::ReadPlaylistFile(base + "self.m3u");
  EXPECT_EQ(got,
            (std::vector<std::string>{base + "self.m3u", base + "self.m3u", base + "./song.mp3"}));
}

TEST(PlaylistFilesTest, GarbageAndNonRegularFilesGiveNoCrashOrHang) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  // Deterministic noise with NULs, lone CRs, high bytes and the odd '[' or '='.
  std::string noise;
  // A fixed linear congruential sequence makes the 200000 bytes the same on every run. Each byte
  // is bits 16 to 23 of the state.
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 16);
  }
  for (const char* name : {"noise.m3u", "noise.pls"}) {
    // The character at index 6 is the one after "noise.", so only the PLS file gets a section
    // header and a File1= key. That way the noise reaches the PLS value parsing rather than
    // stopping at a missing header.
    WriteFileBytes(base + name, (name[6] == 'p' ? "[playlist]\nFile1=" : "") + noise);
    // Only non-empty entries are required. The count of entries from noise is not part of the
    // contract.
    for (const std::string& entry : playback::ReadPlaylistFile(base + name)) EXPECT_FALSE(entry.empty());
  }
  // A FIFO under a playlist's name would block a plain open; a folder reads as nothing.
  ASSERT_EQ(mkfifo((base + "fifo.m3u").c_str(), 0600), 0);
  // If the reader opened the FIFO like a regular file, this line would wait forever for a writer.
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "fifo.m3u").empty());
  fs::create_directory(base + "folder.pls");
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "folder.pls").empty());
}

// Notepad's "Unicode" saves UTF-16 with a byte-order mark; both byte orders read as text.
TEST(PlaylistFilesTest, Utf16PlaylistsWithEitherByteOrder) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  // '*' stands in the ASCII text for U+00E9, so the source stays plain. Each code unit is split
  // into two bytes, in the order given by the flag, after the matching byte-order mark.
  auto utf16 = [](std::string_view ascii_with_e_acute, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii_with_e_acute) {
      char16_t u = c == '*' ? u'\u00E9' : static_cast<char16_t>(c);
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // The same two file names are overwritten in each pass, so the second pass reads only
    // big-endian data.
    WriteFileBytes(base + "u.m3u", utf16("#EXTM3U\r\nCaf*.mp3\r\n/abs/x.flac\r\n", big));
    EXPECT_EQ(playback::ReadPlaylistFile(base + "u.m3u"),
              (std::vector<std::string>{base + "Caf\xC3\xA9.mp3", "/abs/x.flac"}));
    WriteFileBytes(base + "u.pls", utf16("[playlist]\r\nFile1=Caf*.mp3\r\nFile2=/b.ogg\r\n", big));
    EXPECT_EQ(playback::ReadPlaylistFile(base + "u.pls"),
              (std::vector<std::string>{base + "Caf\xC3\xA9.mp3", "/b.ogg"}));
  }
}

TEST(PlaylistFilesTest, PlsReadsFileKeysInOrderUntilTheFirstGap) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  // Keys outside the [playlist] section are ignored, so /wrong.mp3 never appears. The section name
  // and keys match in any case and allow spaces around '='. Values lose their quotes, entries
  // follow the key number rather than line order, and NumberOfEntries does not stop reading at the
  // gap before File4.
  WriteFileBytes(base + "gap.pls",
                 "[other]\r\nFile1=/wrong.mp3\r\n"
                 "[PlayList]\r\n"
                 "NumberOfEntries=4\r\n"
                 "file2 = http://host/two\r\n"
                 "Title1=One\r\n"
                 "File1=\"one.mp3\"\r\n"
                 "File4=/four.mp3\r\n"
                 "Version=2\r\n");
  EXPECT_EQ(playback::ReadPlaylistFile(base + "gap.pls"),
            (std::vector<std::string>{base + "one.mp3", "http://host/two"}));
  WriteFileBytes(base + "gap13.pls", "[playlist]\nFile1=/a.mp3\nFile3=/c.mp3\n");
  // The missing File2 ends reading, so File3 is never reached.
  EXPECT_EQ(playback::ReadPlaylistFile(base + "gap13.pls"), (std::vector<std::string>{"/a.mp3"}));
  WriteFileBytes(base + "emptykey.pls", "[playlist]\nFile1=\nFile2=/b.mp3\n");
  // An empty File1 value counts as the first gap, so File2 is lost too.
  EXPECT_TRUE(playback::ReadPlaylistFile(base + "emptykey.pls").empty());
}

TEST(PlaylistFilesTest, WrittenM3uHasItsFormAndReadsBack) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  std::vector<std::string> entries = {"/music/a.mp3", "http://radio/x", "/music/Caf\xC3\xA9.flac",
                                      "C:\\win\\b.mp3"};
  // The output is a UTF-8 byte-order mark, the #EXTM3U header, and each entry verbatim with CRLF
  // after it, the last one included.
  ASSERT_TRUE(playback::WriteM3u(base + "out.m3u", entries));
  EXPECT_EQ(testsupport::ReadFileText(base + "out.m3u"),
            "\xEF\xBB\xBF#EXTM3U\r\n/music/a.mp3\r\nhttp://radio/x\r\n/music/Caf\xC3\xA9.flac\r\n"
            "C:\\win\\b.mp3\r\n");
  // Reading back gives the same vector because absolute paths, URLs and backslash paths are all
  // kept as written.
  EXPECT_EQ(playback::ReadPlaylistFile(base + "out.m3u"), entries);
  // A missing parent folder makes the write fail; no folders are created.
  EXPECT_FALSE(playback::WriteM3u(base + "no/such/folder/out.m3u", entries));
}

TEST(PlaylistFilesTest, ScanFolderStopsBelowDepth32AndSkipsSymlinks) {
  TempDir dir;
  std::string root = dir.path().string();
  std::string path = root;
  // Thirty-four nested folders named d, each holding f<depth>.mp3.
  for (int depth = 1; depth <= 34; ++depth) {
    path += "/d";
    fs::create_directory(path);
    Touch(path + "/f" + std::to_string(depth) + ".mp3");
  }
  Touch(root + "/top.wav");
  Touch(root + "/notes.txt");
  // A link back to the root would loop forever if followed; a link to a file is skipped too.
  fs::create_directory_symlink(root, root + "/d/loop");
  fs::create_symlink(root + "/top.wav", root + "/link.wav");
  std::vector<std::string> got;
  playback::ScanFolder(root, got, 0);
  // Folders down to depth 32 are listed: the top and 32 nested files.
  EXPECT_EQ(got.size(), 33u);
  EXPECT_NE(std::find(got.begin(), got.end(), root + "/top.wav"), got.end());
  std::string deepest = root;
  for (int i = 0; i < 32; ++i) deepest += "/d";
  EXPECT_NE(std::find(got.begin(), got.end(), deepest + "/f32.mp3"), got.end());
  // Starting above depth 32 lists nothing; neither does a missing folder.
  std::vector<std::string> none;
  // The third argument is the starting depth, and the limit is checked before anything is listed.
  playback::ScanFolder(root, none, 33);
  EXPECT_TRUE(none.empty());
  // A missing folder adds nothing and raises nothing.
  playback::ScanFolder(root + "/missing", none, 0);
  EXPECT_TRUE(none.empty());
}

// Folder listings on Linux come in no particular order (newest first on tmpfs, by hash on
// ext4); an album plays in the order of its names, whatever the case of their letters.
TEST(PlaylistFilesTest, FoldersPlayInNameOrderWithoutRegardToCase) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  // This order puts digits before letters, mixes capital and small initials by letter, and puts
  // '_' after every letter. A change to the comparison must keep all three.
  const std::vector<std::string> in_order = {"01 Intro.mp3", "02 song.ogg",      "10 Finale.flac",
                                             "apple.mp3",    "Banana.mp3",       "cherry.mp3",
                                             "Zebra.mp3",    "_hidden track.mp3"};
  fs::create_directory(base + "Disc 2");
  for (const std::string& name : in_order) Touch(base + name);
  Touch(base + "Disc 2/b.mp3");
  Touch(base + "Disc 2/A.mp3");

  std::vector<std::string> scanned;
  playback::ScanFolder(base, scanned, 0);
  std::vector<std::string> expected;
  for (const char* name :
       {"01 Intro.mp3", "02 song.ogg", "10 Finale.flac", "apple.mp3", "Banana.mp3", "cherry.mp3",
        "Disc 2/A.mp3", "Disc 2/b.mp3", "Zebra.mp3", "_hidden track.mp3"}) {
    expected.push_back(base + name);
  }
  // The subfolder sorts by its own name between "cherry" and "Zebra". Its files are inserted
  // there, in the same case-blind order.
  EXPECT_EQ(scanned, expected);

  std::vector<std::string> folder;
  // LoadFolderOf does not recurse, so Disc 2 is left out. It returns the chosen file's position
  // among the eight top-level files: cherry.mp3 is sixth, giving index 5.
  EXPECT_EQ(playback::LoadFolderOf(base + "cherry.mp3", folder), 5);
  expected.clear();
  for (const std::string& name : in_order) expected.push_back(base + name);
  EXPECT_EQ(folder, expected);
}

TEST(PlaylistFilesTest, LoadFolderOfPicksTheFileOrZero) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  for (const char* name : {"a.mp3", "B.ogg", "c.flac", "notes.txt", "cover.jpg"}) {
    Touch(base + name);
  }
  fs::create_directory(base + "sub.mp3");  // a folder with an audio name is not an entry
  std::vector<std::string> list;
  // The chosen name matches in any case, while the list keeps each file's spelling on disk. The
  // folder named sub.mp3 is left out.
  int index = playback::LoadFolderOf(base + "b.OGG", list);
  EXPECT_EQ(list, (std::vector<std::string>{base + "a.mp3", base + "B.ogg", base + "c.flac"}));
  EXPECT_EQ(index, 1);
  // An unsupported chosen file still loads the folder's audio files, replacing the list rather
  // than appending, and points at the first.
  EXPECT_EQ(playback::LoadFolderOf(base + "notes.txt", list), 0);
  EXPECT_EQ(list.size(), 3u);
  // With no folder to scan, or a missing one, the list becomes the given path alone at index 0.
  EXPECT_EQ(playback::LoadFolderOf("bare.mp3", list), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"bare.mp3"}));
  EXPECT_EQ(playback::LoadFolderOf(base + "gone/x.mp3", list), 0);
  EXPECT_EQ(list, (std::vector<std::string>{base + "gone/x.mp3"}));
}

// What opening a path adds: a playlist's entries, a folder's files sorted, anything else as it is.
TEST(PlaylistFilesTest, OpenedPathsExpandPlaylistsAndFolders) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  fs::create_directories(base + "album/cd2");
  for (const char* name : {"album/b.mp3", "album/a.flac", "album/cd2/c.ogg", "album/notes.txt"}) {
    Touch(base + name);
  }
  WriteFileBytes(base + "list.m3u", "x.mp3\nhttp://host/s\n");
  // AppendOpenedPath adds to what is already there, so "first" stays at the front.
  std::vector<std::string> list = {"first"};
  playback::AppendOpenedPath(base + "album", list);
  playback::AppendOpenedPath(base + "list.m3u", list);
  playback::AppendOpenedPath(base + "missing.wav", list);
  // The folder is expanded recursively and sorted without notes.txt. The playlist's relative line
  // is joined to its folder, and a missing file is added as given.
  EXPECT_EQ(list, (std::vector<std::string>{"first", base + "album/a.flac", base + "album/b.mp3",
                                            base + "album/cd2/c.ogg", base + "x.mp3", "http://host/s",
                                            base + "missing.wav"}));
}

TEST(PlaylistFilesTest, PastedTextTakesUrlsFoldersAndSupportedFiles) {
  TempDir dir;
  std::string base = dir.path().string() + "/";
  fs::create_directory(base + "folder");
  Touch(base + "folder/in.wv");
  Touch(base + "song.mp3");
  Touch(base + "doc.txt");
  std::string text = "  http://a/b \r\n\r\nHTTP://upper\nmms://m\nrtsp://r\n\t" + base +
                     "song.mp3\r" + base + "doc.txt\n" + base + "missing.mp3\n" + base +
                     "folder\nftp://f\n";
  // Lines end at LF, CRLF or a lone CR and are trimmed of spaces and tabs. Blank lines, ftp,
  // non-audio files and missing files are dropped, and a folder is replaced by its audio files.
  EXPECT_EQ(playback::EntriesFromPastedText(text),
            (std::vector<std::string>{"http://a/b", "mms://m", "rtsp://r", base + "song.mp3",
                                      base + "folder/in.wv"}));
  EXPECT_TRUE(playback::EntriesFromPastedText("").empty());
  // The same rules apply to a dropped file list. An over-long name is dropped without failing the
  // whole paste.
  EXPECT_EQ(playback::EntriesFromPastedFiles({base + "folder", base + "doc.txt", base + "song.mp3",
                                    base + "none.mp3", std::string(40000, 'x')}),
            (std::vector<std::string>{base + "folder/in.wv", base + "song.mp3"}));
}

TEST(PlaylistFilesTest, CorpusPlaylistsParse) {
  std::string corpus = testsupport::CorpusDir();
  // The corpus is optional, so a machine without it skips the test instead of failing.
  if (corpus.empty() || !fs::is_directory(corpus + "/playlists")) {
    GTEST_SKIP() << "the shared corpus is absent; corpus playlists not read";
  }
  int files = 0;
  // Every file in the folder is read whatever its extension, so non-playlists must also come back
  // without empty entries.
  for (const auto& e : fs::directory_iterator(corpus + "/playlists")) {
    std::vector<std::string> got = playback::ReadPlaylistFile(e.path().string());
    for (const std::string& entry : got) EXPECT_FALSE(entry.empty()) << e.path();
    ++files;
  }
  EXPECT_GT(files, 0);
  std::string dir = corpus + "/playlists/";
  // Spot checks: a SomaFM PLS with lower-case keys, a UTF-8 BOM M3U with Windows paths kept.
  std::vector<std::string> soma = playback::ReadPlaylistFile(dir + "pls_somafm.pls");
  EXPECT_EQ(soma.size(), 4u);
  // rfind with position 0 checks only for the prefix, so each SomaFM entry must start with "http".
  for (const std::string& url : soma) EXPECT_EQ(url.rfind("http", 0), 0u) << url;
  std::vector<std::string> bom = playback::ReadPlaylistFile(dir + "playlist-utf8-bom.m3u");
  // Only the byte-order mark differs between the two files, so their entries must be identical.
  EXPECT_EQ(bom, playback::ReadPlaylistFile(dir + "playlist-utf8.m3u"));
  ASSERT_FALSE(bom.empty());
  // A Windows path that had been joined to the playlist's folder would contain the corpus path.
  EXPECT_EQ(bom[0].find(dir), std::string::npos) << "a Windows path is kept as written";
  EXPECT_EQ(playback::ReadPlaylistFile(dir + "mopidy-url-playlist.m3u").size(), 1u);
}

}  // namespace

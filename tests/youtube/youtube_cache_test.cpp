// The YouTube cache on real folders: which cached file is found, a refresh swapped in with its
// marker, the size and emptying (markers count), the temporary folder's leftovers, file names
// from titles, the Downloads folder from user-dirs.dirs, and yt-dlp's arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media.h"
#include "user_folders_env.h"
#include "youtube_cache.h"

namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileBytes;

// Each test gets its own temporary folder, and the cache, temporary, home and config paths the
// tests expect are all built under it. dir_ is declared before folders_, so it is constructed
// first and is ready when folders_ is built from it.
class YouTubeCacheTest : public ::testing::Test {
 protected:
  // Builds the path where the code under test is expected to keep a cached file named `name`, so
  // each expectation can be written as a full path.
  std::string Cache(const std::string& name) { return dir_.file("cache") + "/Sonderlane/YouTubeCache/" + name; }
  void Put(const std::string& path, const std::string& bytes) {
    // Creates the parent folders first, because the tests put files into cache and temporary
    // folders that do not exist yet.
    testsupport::Run("mkdir -p \"$(dirname '" + path + "')\"");
    WriteFileBytes(path, bytes);
  }

  testsupport::TempDir dir_;
  testsupport::UserFoldersIn folders_{dir_};
};

TEST_F(YouTubeCacheTest, CachedFilesRefreshesAndMarkers) {
  // The cache folder follows the cache location set up under dir_, not the real user's.
  EXPECT_EQ(youtube::CacheFolder(), dir_.file("cache") + "/Sonderlane/YouTubeCache");
  // An empty or missing cache gives an empty string, not an error.
  EXPECT_EQ(youtube::FindCachedFile("abc"), "");
  // The order of extensions decides between two cached files.
  Put(Cache("yt-abc.webm"), "old webm");
  Put(Cache("yt-abc.mp3"), "old mp3");
  // Both files exist, yet the mp3 is the one found, so mp3 comes before webm in the search order.
  EXPECT_EQ(youtube::FindCachedFile("abc"), Cache("yt-abc.mp3"));
  // The files were put in place by hand, so no marker exists yet.
  EXPECT_FALSE(youtube::HasCurrentMarker("abc"));

  // A refresh of another extension replaces the cached file found and writes the marker.
  Put(Cache("yt-abc.refresh.m4a"), "new m4a");
  EXPECT_EQ(youtube::FindRefreshFile("abc"), Cache("yt-abc.refresh.m4a"));
  // Only the file that was found, the mp3, is replaced. The webm stays behind, which the size
  // check further down counts.
  youtube::ApplyCacheRefresh("abc");
  EXPECT_EQ(youtube::FindRefreshFile("abc"), "");
  // m4a is now found although the webm still exists, so m4a also ranks before webm.
  EXPECT_EQ(youtube::FindCachedFile("abc"), Cache("yt-abc.m4a"));
  EXPECT_EQ(ReadFileText(Cache("yt-abc.m4a")), "new m4a");
  EXPECT_TRUE(youtube::HasCurrentMarker("abc"));
  // The marker is the empty file yt-abc.v2. It adds nothing to the size below, yet it is counted
  // as a removed file.
  EXPECT_EQ(ReadFileText(Cache("yt-abc.v2")), "");
  // Nothing waits: nothing changes.
  youtube::ApplyCacheRefresh("abc");
  // With no refresh file waiting, the second apply leaves the cached file as it was.
  EXPECT_EQ(ReadFileText(Cache("yt-abc.m4a")), "new m4a");

  // Size and emptying count every yt-*.* file, markers included, and nothing else.
  Put(Cache("notes.txt"), "mine");
  // yt-noext has no extension, and notes.txt lacks the yt- prefix, so neither is counted or
  // removed.
  Put(Cache("yt-noext"), "odd");
  // 8 bytes of "old webm" plus 7 of "new m4a" make 15. The empty marker adds 0, and the two
  // foreign files are left out.
  EXPECT_EQ(youtube::YouTubeCacheSize(), std::string("old webm").size() + std::string("new m4a").size());
  EXPECT_EQ(youtube::ClearYouTubeCache(), 3);  // .webm, .m4a, .v2
  EXPECT_EQ(youtube::YouTubeCacheSize(), 0u);
  // Emptying the cache removes only yt-*.* files, so the user's own file survives.
  EXPECT_EQ(ReadFileText(Cache("notes.txt")), "mine");
}

TEST_F(YouTubeCacheTest, TheTemporaryFolderIsCleanedAndRemovedWhenEmpty) {
  // The temporary folder the cleaner works on, under dir_'s tmp location.
  const std::string tmp = dir_.file("tmp") + "/Sonderlane";
  youtube::CleanYouTubeTemp();  // no folder: nothing happens
  Put(tmp + "/yt-a.part", "x");
  Put(tmp + "/yt-b.m4a.ytdl", "y");
  // Both kinds of leftover, .part and .ytdl, are deleted. Once the folder is empty, it is removed
  // too.
  youtube::CleanYouTubeTemp();
  // test -e gives a nonzero status when the path is absent.
  EXPECT_NE(testsupport::Run("test -e '" + tmp + "'"), 0) << "emptied and removed";
  Put(tmp + "/yt-c.part", "x");
  Put(tmp + "/keep.txt", "k");
  youtube::CleanYouTubeTemp();
  // A file that is not a leftover keeps the folder alive, while the leftover next to it still
  // goes.
  EXPECT_EQ(testsupport::FileNames(tmp), std::vector<std::string>{"keep.txt"});
}

// The cases show the rules. Forbidden characters become spaces with runs kept ("AC/DC" gives "AC
// DC", and ": \"" gives three spaces). Control characters are dropped without a space ("Tabs\x01
// and" gives "Tabs and"). The ends are trimmed. A title with nothing left becomes "video". A
// 151-character title is cut to 150 characters, keeping the two-byte character whole, and a
// trailing space left by the cut is trimmed.
TEST_F(YouTubeCacheTest, SafeFileNames) {
  struct Case {
    std::string title, want;
  } cases[] = {
      {"AC/DC: \"Live\" <1991>?", "AC DC   Live   1991"},
      {"  \tTabs\x01 and bells\x07  ", "Tabs and bells"},
      {"*/:<>?\\|\"", "video"},
      {"", "video"},
      {"Caf\xC3\xA9 \xE2\x80\x94 Song", "Caf\xC3\xA9 \xE2\x80\x94 Song"},
      {std::string(149, 'a') + "\xC3\xA9" + "bcd", std::string(149, 'a') + "\xC3\xA9"},
      {std::string(149, 'a') + " b", std::string(149, 'a')},
  };
  // The title is printed with each failure, so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(youtube::SafeFileName(c.title), c.want) << c.title;
}

TEST_F(YouTubeCacheTest, TheDownloadsFolderFollowsUserDirs) {
  // With no user-dirs.dirs, the default Downloads folder under the test home is used.
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(), dir_.file("home") + "/Downloads/Sonderlane/YouTube");
  // Only the XDG_DOWNLOAD_DIR line matters, and its $HOME is replaced by the test home.
  Put(dir_.file("config") + "/user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n");
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(),
            dir_.file("home") + "/T\xC3\xA9l\xC3\xA9\x63hargements/Sonderlane/YouTube");
  // Asking for the folder also creates it on disk.
  EXPECT_EQ(testsupport::Run("test -d '" + youtube::YouTubeDownloadsFolder() + "'"), 0);
  Put(dir_.file("config") + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"relative/dl\"\n");
  // A relative XDG_DOWNLOAD_DIR is ignored and the default is used again.
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(), dir_.file("home") + "/Downloads/Sonderlane/YouTube");
}

TEST_F(YouTubeCacheTest, DownloadArgumentsAndSavedFiles) {
  const std::string cache = dir_.file("cache") + "/Sonderlane/YouTubeCache";
  const std::string ordinary = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";
  // Builds the argument list that every download kind shares. The note file after --print-to-file
  // is named by `note` in the cache folder, and the kind-specific arguments in `rest` go at the
  // end. The vectors are compared in order, so argument order matters.
  auto with = [&](const std::string& formats, const std::string& note, std::vector<std::string> rest) {
    std::vector<std::string> all = {"-f", formats, "--no-playlist", "--no-warnings", "--quiet", "--progress",
                                    "--newline", "--progress-template",
                                    "download:[sonderlane-progress] %(progress.downloaded_bytes)s "
                                    "%(progress.total_bytes)s %(progress.total_bytes_estimate)s",
                                    "--no-simulate", "--print-to-file", "after_move:%(format_note)s|%(language)s",
                                    cache + "/" + note};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::string host = "https://www.youtube.com";
  const std::string watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  // The watch address is the host with /watch?v= and the id appended, whatever the host.
  EXPECT_EQ(youtube::WatchAddress("http://127.0.0.1:8080", "x_y-Z"), "http://127.0.0.1:8080/watch?v=x_y-Z");
  // A cache download writes yt-<id>.<ext> into the cache, and yt-dlp fills in the extension.
  EXPECT_EQ(youtube::CacheDownloadArguments("dQw4w9WgXcQ", host, false),
            with(ordinary, "yt-dQw4w9WgXcQ.format", {"--embed-chapters", "-o", cache + "/yt-dQw4w9WgXcQ.%(ext)s", watch}));
  // A refresh differs from a cache download by --no-overwrites and the ".refresh" part in both the
  // output template and the note file name.
  EXPECT_EQ(youtube::RefreshDownloadArguments("dQw4w9WgXcQ", host, false),
            with(ordinary, "yt-dQw4w9WgXcQ.refresh.format",
                 {"--embed-chapters", "--no-overwrites", "-o", cache + "/yt-dQw4w9WgXcQ.refresh.%(ext)s", watch}));
  // A "%" of a title is itself in yt-dlp's template, not the start of a field.
  EXPECT_EQ(youtube::SaveDownloadArguments("dQw4w9WgXcQ", "/dl/100% Song", host, true),
            with(youtube::AudioFormatChoice(true), "yt-dQw4w9WgXcQ.save.format",
                 {"--no-overwrites", "--embed-chapters", "-o", "/dl/100%% Song.%(ext)s", watch}));

  // Described audio first, in m4a, then in any form, then the ordinary chain; without the
  // preference the ordinary chain alone.
  EXPECT_EQ(youtube::AudioFormatChoice(false), ordinary);
  EXPECT_EQ(youtube::AudioFormatChoice(true),
            "bestaudio[ext=m4a][format_note*=descriptive]/bestaudio[ext=m4a][language$=-desc]/"
            "bestaudio[format_note*=descriptive]/bestaudio[language$=-desc]/" + ordinary);

  // Saved files are looked up by their path without extension.
  const std::string base = dir_.file("My Song");
  EXPECT_EQ(youtube::FindSavedFile(base), "");
  WriteFileBytes(base + ".opus", "o");
  WriteFileBytes(base + ".mp3", "m");
  // With both .opus and .mp3 present, .mp3 is preferred.
  EXPECT_EQ(youtube::FindSavedFile(base), base + ".mp3");
}

// A note line is "format note|language". It counts as described when the note contains
// "descriptive" in either case, or the language ends in "-desc". That is why "|desc" (no dash,
// empty note) and a line without a bar are not described.
TEST_F(YouTubeCacheTest, TheChosenFormatsNoteSaysWhetherItIsDescribed) {
  struct Case {
    const char* line;
    bool described;
  };
  const Case cases[] = {
      {"English (US) descriptive|en-US", true},
      {"Descriptive, medium|NA", true},
      {"medium|en-desc", true},
      {"English original (default), medium|en", false},
      {"medium|NA", false},
      {"NA|NA", false},
      {"|desc", false},
      {"", false},
      {"garbage without a bar", false},
  };
  for (const Case& c : cases) EXPECT_EQ(youtube::IsDescribedFormat(c.line), c.described) << c.line;

  // The note file's last line counts and the file goes; a missing file is no description.
  const std::string note = youtube::CacheFormatNoteFile("ad1");
  EXPECT_EQ(note, Cache("yt-ad1.format"));
  Put(note, "medium|en\nEnglish descriptive, medium|en\n\n");
  // True although the text opens with an undescribed note and ends with a blank line.
  EXPECT_TRUE(youtube::TakeFormatNote(note));
  // Taking the note deletes the file, so a second take finds nothing and answers false.
  EXPECT_EQ(ReadFileText(note), "");
  EXPECT_FALSE(youtube::TakeFormatNote(note));

  // The marker of a described cached file, and a refresh's note carried over to it.
  youtube::SetDescriptionMarker("ad1", true);
  EXPECT_TRUE(youtube::HasDescriptionMarker("ad1"));
  Put(Cache("yt-ad1.refresh.m4a"), "new");
  Put(youtube::RefreshFormatNoteFile("ad1"), "medium|en\n");
  // The refresh's note is undescribed, so applying it clears the marker and consumes the note
  // file.
  youtube::ApplyCacheRefresh("ad1");
  EXPECT_EQ(ReadFileText(Cache("yt-ad1.m4a")), "new");
  EXPECT_FALSE(youtube::HasDescriptionMarker("ad1"));
  EXPECT_EQ(ReadFileText(youtube::RefreshFormatNoteFile("ad1")), "");
  Put(Cache("yt-ad1.refresh.m4a"), "described");
  Put(youtube::RefreshFormatNoteFile("ad1"), "English descriptive|en\n");
  // This time the refresh's note is described, so the marker comes back.
  youtube::ApplyCacheRefresh("ad1");
  EXPECT_TRUE(youtube::HasDescriptionMarker("ad1"));
}

}  // namespace

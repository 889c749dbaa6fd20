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

class YouTubeCacheTest : public ::testing::Test {
 protected:
  std::string Cache(const std::string& name) { return dir_.file("cache") + "/Sonderlane/YouTubeCache/" + name; }
  void Put(const std::string& path, const std::string& bytes) {
    testsupport::Run("mkdir -p \"$(dirname '" + path + "')\"");
    WriteFileBytes(path, bytes);
  }

  testsupport::TempDir dir_;
  testsupport::UserFoldersIn folders_{dir_};
};

TEST_F(YouTubeCacheTest, CachedFilesRefreshesAndMarkers) {
  EXPECT_EQ(youtube::CacheFolder(), dir_.file("cache") + "/Sonderlane/YouTubeCache");
  EXPECT_EQ(youtube::FindCachedFile("abc"), "");
  // The order of extensions decides between two cached files.
  Put(Cache("yt-abc.webm"), "old webm");
  Put(Cache("yt-abc.mp3"), "old mp3");
  EXPECT_EQ(youtube::FindCachedFile("abc"), Cache("yt-abc.mp3"));
  EXPECT_FALSE(youtube::HasCurrentMarker("abc"));

  // A refresh of another extension replaces the cached file found and writes the marker.
  Put(Cache("yt-abc.refresh.m4a"), "new m4a");
  EXPECT_EQ(youtube::FindRefreshFile("abc"), Cache("yt-abc.refresh.m4a"));
  youtube::ApplyCacheRefresh("abc");
  EXPECT_EQ(youtube::FindRefreshFile("abc"), "");
  EXPECT_EQ(youtube::FindCachedFile("abc"), Cache("yt-abc.m4a"));
  EXPECT_EQ(ReadFileText(Cache("yt-abc.m4a")), "new m4a");
  EXPECT_TRUE(youtube::HasCurrentMarker("abc"));
  EXPECT_EQ(ReadFileText(Cache("yt-abc.v2")), "");
  // Nothing waits: nothing changes.
  youtube::ApplyCacheRefresh("abc");
  EXPECT_EQ(ReadFileText(Cache("yt-abc.m4a")), "new m4a");

  // Size and emptying count every yt-*.* file, markers included, and nothing else.
  Put(Cache("notes.txt"), "mine");
  Put(Cache("yt-noext"), "odd");
  EXPECT_EQ(youtube::YouTubeCacheSize(), std::string("old webm").size() + std::string("new m4a").size());
  EXPECT_EQ(youtube::ClearYouTubeCache(), 3);  // .webm, .m4a, .v2
  EXPECT_EQ(youtube::YouTubeCacheSize(), 0u);
  EXPECT_EQ(ReadFileText(Cache("notes.txt")), "mine");
}

TEST_F(YouTubeCacheTest, TheTemporaryFolderIsCleanedAndRemovedWhenEmpty) {
  const std::string tmp = dir_.file("tmp") + "/Sonderlane";
  youtube::CleanYouTubeTemp();  // no folder: nothing happens
  Put(tmp + "/yt-a.part", "x");
  Put(tmp + "/yt-b.m4a.ytdl", "y");
  youtube::CleanYouTubeTemp();
  EXPECT_NE(testsupport::Run("test -e '" + tmp + "'"), 0) << "emptied and removed";
  Put(tmp + "/yt-c.part", "x");
  Put(tmp + "/keep.txt", "k");
  youtube::CleanYouTubeTemp();
  EXPECT_EQ(testsupport::FileNames(tmp), std::vector<std::string>{"keep.txt"});
}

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
  for (const Case& c : cases) EXPECT_EQ(youtube::SafeFileName(c.title), c.want) << c.title;
}

TEST_F(YouTubeCacheTest, TheDownloadsFolderFollowsUserDirs) {
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(), dir_.file("home") + "/Downloads/Sonderlane/YouTube");
  Put(dir_.file("config") + "/user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n");
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(),
            dir_.file("home") + "/T\xC3\xA9l\xC3\xA9\x63hargements/Sonderlane/YouTube");
  EXPECT_EQ(testsupport::Run("test -d '" + youtube::YouTubeDownloadsFolder() + "'"), 0);
  Put(dir_.file("config") + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"relative/dl\"\n");
  EXPECT_EQ(youtube::YouTubeDownloadsFolder(), dir_.file("home") + "/Downloads/Sonderlane/YouTube");
}

TEST_F(YouTubeCacheTest, DownloadArgumentsAndSavedFiles) {
  const std::string cache = dir_.file("cache") + "/Sonderlane/YouTubeCache";
  const std::vector<std::string> common = {"-f", "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140",
                                           "--no-playlist", "--no-progress", "--no-warnings", "--quiet"};
  auto with = [&common](std::vector<std::string> rest) {
    std::vector<std::string> all = common;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::string host = "https://www.youtube.com";
  const std::string watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  EXPECT_EQ(youtube::WatchAddress("http://127.0.0.1:8080", "x_y-Z"), "http://127.0.0.1:8080/watch?v=x_y-Z");
  EXPECT_EQ(youtube::CacheDownloadArguments("dQw4w9WgXcQ", host),
            with({"--embed-chapters", "-o", cache + "/yt-dQw4w9WgXcQ.%(ext)s", watch}));
  EXPECT_EQ(youtube::RefreshDownloadArguments("dQw4w9WgXcQ", host),
            with({"--embed-chapters", "--no-overwrites", "-o", cache + "/yt-dQw4w9WgXcQ.refresh.%(ext)s", watch}));
  EXPECT_EQ(youtube::SaveDownloadArguments("dQw4w9WgXcQ", "/dl/My Song", host),
            with({"--no-overwrites", "--embed-chapters", "-o", "/dl/My Song.%(ext)s", watch}));

  const std::string base = dir_.file("My Song");
  EXPECT_EQ(youtube::FindSavedFile(base), "");
  WriteFileBytes(base + ".opus", "o");
  WriteFileBytes(base + ".mp3", "m");
  EXPECT_EQ(youtube::FindSavedFile(base), base + ".mp3");
}

}  // namespace

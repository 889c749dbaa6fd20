// yt-dlp's progress lines read into percentages (other lines, missing amounts and amounts out of
// range), and the record of downloads under way with its spoken sentence, in both languages.
#include <gtest/gtest.h>

#include <string>

#include "tr.h"
#include "youtube_progress.h"

namespace {

TEST(YouTubeProgress, ProgressLines) {
  struct Case {
    const char* line;
    int percent;
  };
  const Case cases[] = {
      {"[sonderlane-progress] 1024 4096 NA", 25},
      {"[sonderlane-progress] 4095 4096 NA", 99},  // rounded down: 100 only when all is there
      {"[sonderlane-progress] 4096 4096 4096", 100},
      {"[sonderlane-progress] 0 4096 NA", 0},
      {"[sonderlane-progress]   512\t1024  NA  ", 50},
      {"[sonderlane-progress] 300 NA 1000.5", 29},       // no total: the estimate
      {"[sonderlane-progress] 300 0 600", 50},           // a total of nothing is no total
      {"[sonderlane-progress] 9000 4096 NA", 100},       // more than the total
      {"[sonderlane-progress] -20 4096 NA", 0},          // less than nothing
      {"[sonderlane-progress] 1e3 2e3 NA", 50},
      {"[sonderlane-progress] NA NA NA", -1},
      {"[sonderlane-progress] 1024 N/A None", -1},
      {"[sonderlane-progress] 1024 -5 NA", -1},
      {"[sonderlane-progress] 1024", -1},
      {"[sonderlane-progress] nan 10 NA", -1},
      {"[sonderlane-progress] 12abc 100 NA", -1},
      {"[sonderlane-progress]", -1},
      {"[download]  42.0% of 3.00MiB at 1.00MiB/s ETA 00:02", -1},  // yt-dlp's own bar
      {"  [sonderlane-progress] 1 2 NA", -1},
      {"", -1},
      {"\xff\xfe garbage", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(youtube::ParseProgressLine(c.line), c.percent) << c.line;
}

TEST(YouTubeProgress, TheRecordAndItsSentence) {
  LoadTranslationTables();
  EXPECT_TRUE(youtube::DownloadsUnderWay().empty());
  EXPECT_EQ(youtube::DownloadProgressText(), "No download in progress");
  {
    youtube::DownloadProgress play(youtube::DownloadKind::Play, {});
    EXPECT_EQ(youtube::DownloadProgressText(), "Downloading audio");
    play.OnLine("[sonderlane-progress] 42 100 NA");
    play.OnLine("something else");  // changes nothing
    EXPECT_EQ(youtube::DownloadProgressText(), "Downloading audio: 42 percent");
    {
      youtube::DownloadProgress save(youtube::DownloadKind::Save, "My Song");
      EXPECT_EQ(youtube::DownloadProgressText(), "Downloading audio: 42 percent, Downloading My Song");
      save.OnLine("[sonderlane-progress] 7 10 NA");
      ASSERT_EQ(youtube::DownloadsUnderWay().size(), 2u);
      EXPECT_EQ(youtube::DownloadsUnderWay()[1].percent, 70);
      EXPECT_EQ(youtube::DownloadProgressText(), "Downloading audio: 42 percent, Downloading My Song: 70 percent");
      SetLanguage("fr");
      EXPECT_EQ(youtube::DownloadProgressText(),
                "Téléchargement de l'audio : 42 pour cent, Téléchargement de My Song : 70 pour cent");
      SetLanguage("en");
    }
    EXPECT_EQ(youtube::DownloadProgressText(), "Downloading audio: 42 percent");
  }
  EXPECT_EQ(youtube::DownloadProgressText(), "No download in progress");
}

}  // namespace

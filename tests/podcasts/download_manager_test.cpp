// Tests of the episode download queue against the loopback server, with the test thread as the
// UI thread (running what the workers post) and the recording shell capturing what is spoken:
// three transfers at a time and the next when one ends, the summaries, duplicate requests, the
// target's folder, and the shutdown at exit.
#include "download_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "icy_server.h"
#include "media.h"
#include "recording_shell.h"

namespace {

namespace fs = std::filesystem;
using podcasts::DownloadRequest;
using testsupport::IcyRoute;
using testsupport::IcyServer;
using testsupport::FileNames;
using testsupport::RandomBytes;
using testsupport::ReadFileText;
using Clock = std::chrono::steady_clock;

// An episode of `bytes` bytes served in about `seconds`.
IcyRoute Episode(const std::string& body, double seconds) {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.payload = body;
  r.bytes_per_second = static_cast<int>(static_cast<double>(body.size()) / seconds);
  return r;
}

IcyRoute Missing() {
  IcyRoute r;
  r.kind = IcyRoute::Kind::NotFound;
  return r;
}

class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    ASSERT_TRUE(server_.ok());
    podcasts::ResetDownloadsForTesting();
  }
  void TearDown() override { podcasts::ResetDownloadsForTesting(); }

  // Runs what the workers post until `text` is spoken; false after `ms`.
  bool WaitSpoken(const std::string& text, int ms = 20000) {
    return shell_.RunTasksUntil(
        [&] { return std::count(shell_.spoken.begin(), shell_.spoken.end(), text) > 0; }, ms);
  }
  int RequestsOf(const std::string& path) {
    const auto requests = server_.Requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const auto& r) { return r.path == path; }));
  }

  testsupport::RecordingShell shell_;
  IcyServer server_;
  testsupport::TempDir dir_;
};

// Five episodes in one batch: three transfers at once, never more; the fourth starts when the
// first one ends; one answers 404; the summary counts four complete and one failed.
TEST_F(DownloadManagerTest, BatchRunsThreeAtATimeAndSummarises) {
  const double seconds[] = {0.5, 2.0, 2.0, 0.3};
  std::vector<std::string> bodies;
  std::vector<DownloadRequest> batch;
  for (int i = 1; i <= 5; ++i) {
    const std::string path = "/ep" + std::to_string(i) + ".mp3";
    if (i <= 4) {
      bodies.push_back(RandomBytes(40 * 1024, static_cast<unsigned>(i)));
      server_.SetRoute(path, Episode(bodies.back(), seconds[i - 1]));
    } else {
      server_.SetRoute(path, Missing());
    }
    batch.push_back({"Episode " + std::to_string(i), dir_.file("ep" + std::to_string(i) + ".mp3"),
                     server_.Url(path)});
  }
  podcasts::EnqueueBatch(batch);

  // Sampled until the fourth request: afterwards a finished transfer's socket may close on the
  // server a moment after the next one opened.
  int most_open = 0;
  bool fourth_seen = false, first_done_before_fourth = false, others_running_then = false;
  ASSERT_TRUE(shell_.RunTasksUntil(
      [&] {
        if (!fourth_seen) most_open = std::max(most_open, server_.OpenConnections());
        if (!fourth_seen && RequestsOf("/ep4.mp3") > 0) {
          fourth_seen = true;
          first_done_before_fourth = fs::exists(batch[0].path);
          others_running_then = !fs::exists(batch[1].path) && !fs::exists(batch[2].path);
        }
        return !shell_.spoken.empty();
      },
      20000));
  EXPECT_EQ(most_open, 3);
  EXPECT_TRUE(first_done_before_fourth);
  EXPECT_TRUE(others_running_then);
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"4 complete, 1 failed"});
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(ReadFileText(batch[i].path), bodies[i]);
  EXPECT_EQ(FileNames(dir_.path()),
            (std::vector<std::string>{"ep1.mp3", "ep2.mp3", "ep3.mp3", "ep4.mp3"}));
}

// The same address asked for again while it downloads (under any name) is downloaded once; once
// it is on disk, asking again for that file does nothing and says nothing.
TEST_F(DownloadManagerTest, SameUrlTwiceDownloadsOnce) {
  const std::string body = RandomBytes(30 * 1024, 3);
  server_.SetRoute("/ep.mp3", Episode(body, 0.5));
  const std::string url = server_.Url("/ep.mp3");
  podcasts::Enqueue(url, dir_.file("a.mp3"), "A");
  podcasts::Enqueue(url, dir_.file("b.mp3"), "B");
  podcasts::EnqueueBatch({{"C", dir_.file("c.mp3"), url}, {"A", dir_.file("a.mp3"), url}});
  ASSERT_TRUE(WaitSpoken("Download complete"));
  EXPECT_EQ(RequestsOf("/ep.mp3"), 1);
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"a.mp3"});
  EXPECT_EQ(ReadFileText(dir_.file("a.mp3")), body);

  podcasts::Enqueue(url, dir_.file("a.mp3"), "A");
  shell_.RunTasksUntil([] { return false; }, 300);
  EXPECT_EQ(RequestsOf("/ep.mp3"), 1);
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"Download complete"});
}

// A single download: its folder is made when its parent exists (one level only); the summary
// says how it went.
TEST_F(DownloadManagerTest, SingleDownloadSaysHowItWent) {
  server_.SetRoute("/ep.mp3", Episode(RandomBytes(10 * 1024, 5), 0.1));
  server_.SetRoute("/gone.mp3", Missing());
  struct Case {
    const char* url_path;
    const char* file;
    const char* says;
    bool lands;
  } cases[] = {
      {"/ep.mp3", "Feed/ep.mp3", "Download complete", true},
      {"/gone.mp3", "gone.mp3", "Download failed", false},
      {"/ep.mp3", "Deep/Feed/ep.mp3", "Download failed", false},  // Deep is not made
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testsupport::TempDir dir;
    shell_.spoken.clear();
    podcasts::ResetDownloadsForTesting();
    podcasts::Enqueue(server_.Url(c.url_path), dir.file(c.file), "Title");
    ASSERT_TRUE(WaitSpoken(c.says));
    EXPECT_EQ(shell_.spoken, std::vector<std::string>{c.says});
    EXPECT_EQ(fs::exists(dir.file(c.file)), c.lands);
    if (!c.lands) {
      const std::vector<std::string> left = FileNames(dir.path());
      EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"Feed"});
      if (!left.empty()) {
        EXPECT_TRUE(FileNames(dir.path() / "Feed").empty());
      }
    }
  }
}

// A download asked for while others still run joins their summary instead of starting the
// counts again (which would announce one download when three ended).
TEST_F(DownloadManagerTest, RequestWhileOthersRunJoinsTheirSummary) {
  for (int i = 1; i <= 3; ++i)
    server_.SetRoute("/ep" + std::to_string(i) + ".mp3",
                     Episode(RandomBytes(20 * 1024, static_cast<unsigned>(i)), 0.8));
  podcasts::EnqueueBatch({{"1", dir_.file("1.mp3"), server_.Url("/ep1.mp3")},
                          {"2", dir_.file("2.mp3"), server_.Url("/ep2.mp3")}});
  podcasts::Enqueue(server_.Url("/ep3.mp3"), dir_.file("3.mp3"), "3");
  ASSERT_TRUE(WaitSpoken("3 downloads complete"));
  EXPECT_EQ(shell_.spoken, std::vector<std::string>{"3 downloads complete"});
}

// At exit: every transfer is cancelled and its partial file deleted, the queue is dropped, and
// the wait stays within the bound of 3 s; what the workers post afterwards says nothing, and
// later requests are dropped.
TEST_F(DownloadManagerTest, ShutdownCancelsAndDeletesPartialFiles) {
  std::vector<DownloadRequest> batch;
  for (int i = 1; i <= 4; ++i) {
    const std::string path = "/ep" + std::to_string(i) + ".mp3";
    server_.SetRoute(path, Episode(RandomBytes(400 * 1024, static_cast<unsigned>(i)), 30.0));
    batch.push_back({path, dir_.file("ep" + std::to_string(i) + ".mp3"), server_.Url(path)});
  }
  podcasts::EnqueueBatch(batch);
  // Three transfers under way, each with part of its body on disk.
  ASSERT_TRUE(shell_.RunTasksUntil(
      [&] {
        int parts = 0;
        for (const auto& e : fs::directory_iterator(dir_.path()))
          parts += e.path().extension() == ".part" && fs::file_size(e.path()) > 0 ? 1 : 0;
        return parts == 3;
      },
      10000));
  const auto start = Clock::now();
  podcasts::ShutdownDownloads();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(FileNames(dir_.path()).empty());

  shell_.RunTasksUntil([] { return false; }, 300);
  podcasts::Enqueue(server_.Url("/ep4.mp3"), dir_.file("ep4.mp3"), "4");
  shell_.RunTasksUntil([] { return false; }, 300);
  EXPECT_EQ(RequestsOf("/ep4.mp3"), 0);
  EXPECT_TRUE(shell_.spoken.empty());
  EXPECT_TRUE(FileNames(dir_.path()).empty());
}

}  // namespace

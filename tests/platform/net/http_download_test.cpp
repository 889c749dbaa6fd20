// Tests of the file downloads against the loopback server: whole bodies byte for byte (with a
// length, chunked, behind a redirect), and every way a download fails leaving nothing behind:
// error status, no server, a body cut short (with a length, chunked), a stall, a cancel, a full
// disk (a file size limit), an unusable folder, a target that exists or appears meanwhile.
#include "http_download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "icy_server.h"
#include "media.h"

namespace {

namespace fs = std::filesystem;
using testsupport::IcyRoute;
using testsupport::IcyServer;
using testsupport::FileNames;
using testsupport::RandomBytes;
using testsupport::ReadFileText;
using Clock = std::chrono::steady_clock;

IcyRoute File(std::string body) {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.payload = std::move(body);
  return r;
}

class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    ASSERT_TRUE(server_.ok());
    net::SetDefaultDownloadLimits({2000, 1});
  }
  void TearDown() override { net::SetDefaultDownloadLimits(net::DownloadLimits{}); }

  IcyServer server_;
  testsupport::TempDir dir_;
  const std::string body_ = RandomBytes(300 * 1024, 7);
};

TEST(HttpDownloadDefaults, ConnectFiveSecondsStallSixty) {
  const net::DownloadLimits limits = net::DefaultDownloadLimits();
  EXPECT_EQ(limits.connect_ms, 5000);
  EXPECT_EQ(limits.stall_seconds, 60);
}

// The whole body, byte for byte, under the target's name only; a temporary name taken by
// someone else is left alone.
TEST_F(HttpDownloadTest, WholeBodyLandsUnderTheTargetName) {
  IcyRoute chunked = File(body_);
  chunked.chunked = true;
  IcyRoute redirect;
  redirect.kind = IcyRoute::Kind::Redirect;
  redirect.location = "/plain";
  server_.SetRoute("/plain", File(body_));
  server_.SetRoute("/chunked", chunked);
  server_.SetRoute("/moved", redirect);
  server_.SetRoute("/empty", File(""));
  struct Case {
    const char* path;
    std::size_t size;
  } cases[] = {{"/plain", body_.size()},
               {"/chunked", body_.size()},
               {"/moved", body_.size()},
               {"/empty", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::TempDir dir;
    const std::string target = dir.file("episode.mp3");
    testsupport::WriteFileBytes(target + ".part", "another download's");
    const net::DownloadResult r = net::DownloadToFile(server_.Url(c.path), target);
    EXPECT_TRUE(r.ok) << r.error_text;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.error_text, "");
    EXPECT_EQ(r.bytes, c.size);
    EXPECT_EQ(ReadFileText(target), body_.substr(0, c.size));
    EXPECT_EQ(ReadFileText(target + ".part"), "another download's");
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"episode.mp3", "episode.mp3.part"}));
  }
  // The request carries the agent and asks for no cached copy, as every request here does.
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Sonderlane/1.0");
  EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
}

// Each failure says why and leaves the folder as it was: no target, no temporary file.
TEST_F(HttpDownloadTest, FailuresLeaveNothingBehind) {
  IcyRoute missing;
  missing.kind = IcyRoute::Kind::NotFound;
  missing.payload = "<html>no such episode</html>";
  IcyRoute cut = File(body_);
  cut.die_after = 100 * 1024;
  IcyRoute chunked_cut = cut;
  chunked_cut.chunked = true;
  IcyRoute stalled = File(body_);
  stalled.stall_after = 50 * 1024;
  IcyRoute server_error = File("oops");
  server_error.status_line = "HTTP/1.0 500 Internal Server Error";
  IcyRoute no_content = File("");
  no_content.status_line = "HTTP/1.0 304 Not Modified";
  server_.SetRoute("/missing", missing);
  server_.SetRoute("/cut", cut);
  server_.SetRoute("/chunked-cut", chunked_cut);
  server_.SetRoute("/stalled", stalled);
  server_.SetRoute("/error", server_error);
  server_.SetRoute("/not-modified", no_content);

  // A port nobody listens on: taken and let go at once.
  int closed_port;
  {
    IcyServer gone;
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    unsigned status;
    std::string says;  // part of the error text
  } cases[] = {
      {server_.Url("/missing"), 404, "status 404"},
      {server_.Url("/error"), 500, "status 500"},
      {server_.Url("/not-modified"), 304, "status 304"},
      {server_.Url("/cut"), 200, "transfer closed"},
      {server_.Url("/chunked-cut"), 200, "outstanding read data"},
      {server_.Url("/stalled"), 200, "Operation too slow"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x", 0, "Couldn't connect"},
      {"ftp://127.0.0.1/x", 0, "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    testsupport::TempDir dir;
    const net::DownloadResult r = net::DownloadToFile(c.url, dir.file("episode.mp3"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.error_text, "");
    EXPECT_NE(r.error_text.find(c.says), std::string::npos) << r.error_text;
    EXPECT_TRUE(FileNames(dir.path()).empty());
  }
}

// A cancel from another thread ends a long transfer early and deletes what it wrote.
TEST_F(HttpDownloadTest, CancelMidTransferLeavesNothing) {
  IcyRoute slow = File(body_);
  slow.bytes_per_second = 20 * 1024;  // fifteen seconds for the whole body
  server_.SetRoute("/slow", slow);
  const std::string target = dir_.file("episode.mp3");
  net::CancelToken cancel;
  std::thread canceller([&] {
    // Once the temporary file holds part of the body.
    for (int i = 0; i < 400; ++i) {
      std::error_code ec;
      if (fs::file_size(target + ".part", ec) > 4096 && !ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancel.Cancel();
  });
  const auto start = Clock::now();
  const net::DownloadResult r = net::DownloadToFile(server_.Url("/slow"), target, &cancel);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  canceller.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text, "Cancelled");
  EXPECT_GT(r.bytes, 4096u);
  EXPECT_LT(seconds, 10.0);  // far from the whole body's fifteen seconds
  EXPECT_TRUE(FileNames(dir_.path()).empty());

  // A token cancelled before the call: no request at all.
  const std::size_t requests = server_.Requests().size();
  EXPECT_EQ(net::DownloadToFile(server_.Url("/slow"), target, &cancel).error_text, "Cancelled");
  EXPECT_EQ(server_.Requests().size(), requests);
}

// An existing file is never replaced: not one there before (no request is made), not one that
// appears while the body arrives.
TEST_F(HttpDownloadTest, ExistingTargetIsNeverReplaced) {
  IcyRoute paced = File(body_);
  paced.bytes_per_second = 600 * 1024;  // half a second
  server_.SetRoute("/ep", paced);
  const std::string target = dir_.file("episode.mp3");

  testsupport::WriteFileBytes(target, "mine");
  net::DownloadResult r = net::DownloadToFile(server_.Url("/ep"), target);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error_text.find("exists"), std::string::npos) << r.error_text;
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ReadFileText(target), "mine");

  fs::remove(target);
  std::thread writer([&] {
    for (int i = 0; i < 400 && !fs::exists(target + ".part"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testsupport::WriteFileBytes(target, "mine again");
  });
  r = net::DownloadToFile(server_.Url("/ep"), target);
  writer.join();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error_text.find("exists"), std::string::npos) << r.error_text;
  EXPECT_EQ(ReadFileText(target), "mine again");
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"episode.mp3"});
}

// A folder that cannot hold the file fails before any request.
TEST_F(HttpDownloadTest, UnusableFolderFailsWithoutARequest) {
  server_.SetRoute("/ep", File(body_));
  testsupport::WriteFileBytes(dir_.file("not-a-folder"), "x");
  const std::string targets[] = {dir_.file("not-a-folder/episode.mp3"),
                                 dir_.file("missing/episode.mp3")};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const net::DownloadResult r = net::DownloadToFile(server_.Url("/ep"), target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error_text.find("Cannot create"), std::string::npos) << r.error_text;
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"not-a-folder"});
}

// A write that fails (the disk full; here the process's file size limit, which fails the same
// write call) ends the download and deletes the temporary file.
TEST_F(HttpDownloadTest, WriteErrorFailsAndDeletesTheTemporaryFile) {
  server_.SetRoute("/ep", File(body_));
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const net::DownloadResult r = net::DownloadToFile(server_.Url("/ep"), dir_.file("episode.mp3"));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error_text.find("Cannot write the file: File too large"), std::string::npos)
      << r.error_text;
  EXPECT_TRUE(FileNames(dir_.path()).empty());
}

}  // namespace

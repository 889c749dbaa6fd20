// The upkeep of the program's own yt-dlp against release servers on 127.0.0.1: the newest tag is
// read, the program downloaded through up to three redirects (a fourth fails), made executable and
// put in place of the old copy, which every failure leaves byte for byte as it was; after an
// update the program in use is the new copy, in this run and at the next start.
#include "ytdlp_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "icy_server.h"
#include "log_capture.h"
#include "media.h"
#include "profile.h"
#include "recording_shell.h"
#include "settings_test_file.h"
#include "youtube_settings.h"

namespace youtube {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpAnswer;
using testsupport::IcyRoute;
using Clock = std::chrono::steady_clock;

const std::string kOldProgram = "#!/bin/sh\necho old-copy\n";

// A yt-dlp stand-in that says which release it is, padded so that it takes more than one read.
std::string FakeProgram(const std::string& tag) {
  return "#!/bin/sh\necho " + tag + "\nexit 0\n# " + std::string(70000, 'x') + "\n";
}

std::string Release(const std::string& tag) {
  return "{\"url\":\"https://example.invalid/1\",\"tag_name\":\"" + tag +
         "\",\"assets\":[{\"name\":\"yt-dlp\"}]}";
}

IcyRoute Redirect(const std::string& location) {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Redirect;
  r.location = location;
  return r;
}

int Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// What the program prints when run, as the YouTube code runs it (its own path, no shell).
std::string RunProgram(const std::string& path) {
  return testsupport::RunOutput("'" + path + "' --version 2>&1");
}

class YtdlpUpkeep : public testsupport::SettingsFileTest {
 protected:
  YtdlpUpkeep() : SettingsFileTest({YouTubeSettingsGroup}, {ResetSettings}) {}

  void SetUp() override {
    SettingsFileTest::SetUp();
    ASSERT_TRUE(api_.ok() && site_.ok() && store_.ok());
    kept_ = dir_.file("data/Sonderlane/yt-dlp");
    LoadFrom("[YouTube]\nYtdlpApiHost=" + api_.Url("") + "\nYtdlpDownloadHost=" + site_.Url("") +
             "/\n");
  }
  void TearDown() override {
    ShutdownYtDlpUpkeep();
    shell_.RunPostedTasks();
    SettingsFileTest::TearDown();
  }

  void PutOldCopy() {
    std::filesystem::create_directories(dir_.file("data/Sonderlane"));
    testsupport::WriteFileBytes(kept_, kOldProgram);
    ASSERT_EQ(::chmod(kept_.c_str(), 0755), 0);
  }
  std::string KeptBytes() const { return testsupport::ReadFileText(kept_); }
  // The files of the kept copy's folder.
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("data/Sonderlane")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The release information on the API server, the program behind a redirect to the store.
  void ServeRelease(const std::string& tag) {
    api_.SetRoute(kYtdlpReleasePath, HttpAnswer(Release(tag), "application/json"));
    site_.SetRoute(kYtdlpDownloadPath, Redirect(store_.Url("/asset/yt-dlp")));
    store_.SetRoute("/asset/yt-dlp", HttpAnswer(FakeProgram(tag), "application/octet-stream"));
  }
  int Downloads() const {
    int n = 0;
    for (const auto& r : store_.Requests()) n += r.path == "/asset/yt-dlp";
    return n;
  }
  // Runs one check (no delay) to its outcome on the UI thread.
  void RunCheck() {
    StartYtDlpUpkeepAfter(0ms);
    ASSERT_TRUE(shell_.RunTasksUntil([] { return !YtDlpUpkeepRunning(); }, 15000));
  }
  std::string StoredVersion() {
    return profile::ReadString(SettingsFilePath(), "YouTube", "YtdlpVersion", "");
  }

  testsupport::RecordingShell shell_;
  testsupport::LogCapture log_;
  testsupport::IcyServer api_, site_, store_;
  std::string kept_;
};

// The hosts are the settings file's; one that is not an http(s) address reads as its default.
TEST_F(YtdlpUpkeep, TheReleaseHostsComeFromTheSettings) {
  EXPECT_EQ(Settings().YtdlpApiHost, api_.Url(""));
  EXPECT_EQ(Settings().YtdlpDownloadHost, site_.Url(""));  // its trailing "/" dropped
  LoadFrom("[YouTube]\nYtdlpApiHost=ftp://mirror.example.org\nYtdlpDownloadHost=\n");
  EXPECT_EQ(Settings().YtdlpApiHost, kDefaultYtdlpApiHost);
  EXPECT_EQ(Settings().YtdlpDownloadHost, kDefaultYtdlpDownloadHost);
}

TEST(YtdlpReleaseTag, ReadFromTheReleaseInformation) {
  struct Case {
    const char* body;
    const char* tag;
  } cases[] = {
      {R"({"tag_name":"2025.01.15","name":"yt-dlp 2025.01.15"})", "2025.01.15"},
      {"{\n  \"id\": 1,\n  \"tag_name\" : \"2024.12.23\"\n}", "2024.12.23"},  // pretty-printed
      {R"({"tag_name":""})", ""},
      {R"({"tag_name":2025})", ""},
      {R"({"message":"API rate limit exceeded","tag_name_x":"1"})", ""},
      {R"([{"tag_name":"2025.01.15"}])", ""},
      {R"({"tag_name":"2025.01.15")", ""},  // cut short
      {"<html>Service unavailable</html>", ""},
      {R"({"tag_name":"2025\n01"})", ""},  // would break the settings file's line
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseReleaseTag(c.body), c.tag) << c.body;
  EXPECT_EQ(ParseReleaseTag(Release(std::string(63, '1'))), std::string(63, '1'));
  EXPECT_EQ(ParseReleaseTag(Release(std::string(64, '1'))), "");
}

// Three redirects are followed, a fourth fails the download; the hops may change servers.
TEST_F(YtdlpUpkeep, ThreeRedirectsSucceedAndFourFail) {
  store_.SetRoute("/file", HttpAnswer(FakeProgram("hops"), "application/octet-stream"));
  for (int hops = 0; hops <= 4; ++hops) {
    SCOPED_TRACE(hops);
    PutOldCopy();
    // /h<hops> -> ... -> /h1 -> /file, alternating between the two servers.
    for (int i = hops; i >= 1; --i) {
      testsupport::IcyServer& from = i % 2 ? site_ : store_;
      testsupport::IcyServer& to = i % 2 ? store_ : site_;
      from.SetRoute("/h" + std::to_string(i),
                    Redirect(i == 1 ? store_.Url("/file") : to.Url("/h" + std::to_string(i - 1))));
    }
    const std::string url =
        hops == 0 ? store_.Url("/file")
                  : (hops % 2 ? site_ : store_).Url("/h" + std::to_string(hops));
    const std::string error = ReplaceKeptYtDlp(url, kept_, kYtdlpDownloadRedirects, nullptr);
    if (hops <= 3) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(KeptBytes(), FakeProgram("hops"));
      EXPECT_EQ(Mode(kept_), 0755);
      EXPECT_EQ(RunProgram(kept_), "hops\n");
    } else {
      EXPECT_NE(error.find("redirect"), std::string::npos) << error;
      EXPECT_EQ(KeptBytes(), kOldProgram);
      EXPECT_EQ(RunProgram(kept_), "old-copy\n");
    }
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"yt-dlp"});
  }
}

// Every failed download leaves the old copy byte for byte as it was, still runnable, and no
// temporary file beside it.
TEST_F(YtdlpUpkeep, AFailedDownloadLeavesTheOldCopyAsItWas) {
  struct Case {
    const char* name;
    IcyRoute route;
    const char* error_part;
  };
  IcyRoute cut = HttpAnswer(FakeProgram("cut"), "application/octet-stream");
  cut.die_after = 30000;  // Content-Length announces the whole file
  IcyRoute missing;
  missing.kind = IcyRoute::Kind::NotFound;
  const Case cases[] = {
      {"cut short", cut, "transfer closed"},
      {"not found", missing, "status 404"},
      {"empty", HttpAnswer("", "application/octet-stream"), "empty"},
      {"an error page", HttpAnswer("<html>Sign in to the network</html>", "text/html"),
       "not the yt-dlp program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldCopy();
    store_.SetRoute("/file", c.route);
    const std::string error =
        ReplaceKeptYtDlp(store_.Url("/file"), kept_, kYtdlpDownloadRedirects, nullptr);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_EQ(KeptBytes(), kOldProgram);
    EXPECT_EQ(Mode(kept_), 0755);
    EXPECT_EQ(RunProgram(kept_), "old-copy\n");
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"yt-dlp"});
  }
}

// A write that fails half-way: the disk full, here the file size limit.
TEST_F(YtdlpUpkeep, AWriteErrorLeavesTheOldCopyAsItWas) {
  PutOldCopy();
  store_.SetRoute("/file", HttpAnswer(FakeProgram("big"), "application/octet-stream"));
  struct sigaction ignore = {}, old_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 20000;  // the program is about 70 kB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error =
      ReplaceKeptYtDlp(store_.Url("/file"), kept_, kYtdlpDownloadRedirects, nullptr);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
  EXPECT_EQ(KeptBytes(), kOldProgram);
  EXPECT_EQ(RunProgram(kept_), "old-copy\n");
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"yt-dlp"});
}

TEST_F(YtdlpUpkeep, AReadOnlyFolderLeavesTheOldCopyAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  PutOldCopy();
  store_.SetRoute("/file", HttpAnswer(FakeProgram("new"), "application/octet-stream"));
  const std::string folder = dir_.file("data/Sonderlane");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string denied =
      ReplaceKeptYtDlp(store_.Url("/file"), kept_, kYtdlpDownloadRedirects, nullptr);
  ::chmod(folder.c_str(), 0700);
  EXPECT_NE(denied.find("Permission denied"), std::string::npos) << denied;
  EXPECT_EQ(KeptBytes(), kOldProgram);
}

// The first run downloads (nothing stored), makes the copy the program in use and remembers its
// tag; the next check with that tag downloads nothing; a newer tag downloads again; so does the
// same tag with the copy deleted. The next start finds the copy first.
TEST_F(YtdlpUpkeep, TheNewestReleaseBecomesTheProgramInUse) {
  ServeRelease("2025.01.15");
  ASSERT_EQ(StoredVersion(), "");
  RunCheck();
  EXPECT_EQ(Downloads(), 1);
  EXPECT_EQ(Settings().YtdlpPath, kept_);
  EXPECT_EQ(StoredVersion(), "2025.01.15");
  EXPECT_EQ(Mode(kept_), 0755);
  EXPECT_EQ(RunProgram(Settings().YtdlpPath), "2025.01.15\n");
  EXPECT_TRUE(shell_.spoken.empty() && shell_.boxes.empty());  // the check says nothing
  EXPECT_TRUE(!log_.Find({"[YTDLP] yt-dlp updated to 2025.01.15: " + kept_}).empty());

  RunCheck();  // up to date
  EXPECT_EQ(Downloads(), 1);

  ServeRelease("2025.02.01");
  RunCheck();
  EXPECT_EQ(Downloads(), 2);
  EXPECT_EQ(RunProgram(kept_), "2025.02.01\n");
  EXPECT_EQ(StoredVersion(), "2025.02.01");

  std::filesystem::remove(kept_);
  Settings().YtdlpPath = "/usr/bin/yt-dlp";
  RunCheck();
  EXPECT_EQ(Downloads(), 3);
  EXPECT_EQ(Settings().YtdlpPath, kept_);

  // The next start: the stored path is not read, the kept copy is found first (before one on
  // PATH and beside the executable), and the saved file names it.
  std::filesystem::create_directories(dir_.file("bin"));
  testsupport::WriteFileBytes(dir_.file("bin/yt-dlp"), kOldProgram);
  ::chmod(dir_.file("bin/yt-dlp").c_str(), 0755);
  testsupport::WriteFileBytes(exe_dir() + "/yt-dlp", kOldProgram);
  ASSERT_TRUE(SaveSettings());
  ResetSettings();
  LoadSettings();
  EXPECT_EQ(Settings().YtdlpPath, kept_);
  EXPECT_EQ(StoredVersion(), "2025.02.01");  // the save kept the key it does not own
}

// A check that cannot learn the newest tag, or cannot download it, changes nothing and is
// logged, never said.
TEST_F(YtdlpUpkeep, AFailedCheckChangesNothing) {
  PutOldCopy();
  ASSERT_TRUE(profile::WriteString(SettingsFilePath(), "YouTube", "YtdlpVersion", "2024.01.01"));
  Settings().YtdlpPath = kept_;
  IcyRoute limited = HttpAnswer(R"({"message":"API rate limit exceeded"})", "application/json");
  limited.status_line = "HTTP/1.0 403 Forbidden";
  IcyRoute missing;
  missing.kind = IcyRoute::Kind::NotFound;
  struct Case {
    const char* name;
    IcyRoute release;
    IcyRoute program;
    const char* logged;
  } cases[] = {
      {"rate limited", limited, missing, "No release tag in the answer of"},
      {"garbage", HttpAnswer("not json", "text/plain"), missing, "No release tag"},
      {"program missing", HttpAnswer(Release("2025.03.01"), "application/json"), missing,
       "status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api_.SetRoute(kYtdlpReleasePath, c.release);
    site_.SetRoute(kYtdlpDownloadPath, c.program);
    RunCheck();
    EXPECT_TRUE(!log_.Find({"[YTDLP] The yt-dlp update failed: ", c.logged}).empty())
        << log_.All();
    EXPECT_EQ(KeptBytes(), kOldProgram);
    EXPECT_EQ(StoredVersion(), "2024.01.01");
    EXPECT_EQ(Settings().YtdlpPath, kept_);
  }
  // A dead release service.
  api_.Stop();
  RunCheck();
  EXPECT_TRUE(!log_.Find({"[YTDLP] The yt-dlp update failed: No answer from"}).empty());
  EXPECT_EQ(KeptBytes(), kOldProgram);
  EXPECT_TRUE(shell_.spoken.empty() && shell_.boxes.empty());
}

// Shutting down ends the check at once, in its wait or in a download that has stalled, leaves
// the old copy and drops the outcome.
TEST_F(YtdlpUpkeep, ShutdownEndsTheCheckAtOnce) {
  PutOldCopy();
  StartYtDlpUpkeepAfter(kYtdlpUpkeepDelay);
  auto t0 = Clock::now();
  ShutdownYtDlpUpkeep();
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_TRUE(api_.Requests().empty());

  api_.SetRoute(kYtdlpReleasePath, HttpAnswer(Release("2025.04.01"), "application/json"));
  IcyRoute stalled = HttpAnswer(FakeProgram("stalled"), "application/octet-stream");
  stalled.stall_after = 1000;
  site_.SetRoute(kYtdlpDownloadPath, stalled);
  StartYtDlpUpkeepAfter(0ms);
  const auto deadline = Clock::now() + 10s;
  while (site_.Requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(site_.Requests().empty());
  std::this_thread::sleep_for(100ms);
  t0 = Clock::now();
  ShutdownYtDlpUpkeep();
  EXPECT_LT(Clock::now() - t0, 1s);
  shell_.RunPostedTasks();
  EXPECT_FALSE(YtDlpUpkeepRunning());
  EXPECT_EQ(KeptBytes(), kOldProgram);
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"yt-dlp"});
  EXPECT_EQ(StoredVersion(), "");
}

}  // namespace
}  // namespace youtube

// Automatic refresh against feed servers on 127.0.0.1: a feed that gains an episode is counted,
// spoken once and listed first; a server that never answers holds back neither the other feeds
// nor the UI thread; at most three feeds are fetched at once; shutting down in the middle of a
// round cancels it at once and drops what was on its way.
#include "feed_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "episode_store.h"
#include "http_fetch.h"
#include "icy_server.h"
#include "library_test_db.h"
#include "podcast_settings.h"
#include "recording_shell.h"
#include "subscription_table.h"

namespace podcasts {
namespace {

using namespace std::chrono_literals;
using testsupport::IcyRoute;
using Clock = std::chrono::steady_clock;

// An RSS feed with one item per name, in this order.
std::string Rss(const std::vector<std::string>& names) {
  std::string body = "<?xml version=\"1.0\"?><rss><channel><title>Loopback</title>";
  for (const std::string& n : names) {
    body += "<item><title>" + n + "</title><enclosure url=\"http://127.0.0.1/" + n +
            ".mp3\" type=\"audio/mpeg\"/><guid>" + n + "</guid></item>";
  }
  return body + "</channel></rss>";
}

IcyRoute Feed(const std::vector<std::string>& names, int delay_ms = 0) {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.content_type = "application/rss+xml";
  r.payload = Rss(names);
  r.header_delay_ms = delay_ms;
  return r;
}

IcyRoute Silent() {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Silent;
  return r;
}

// The program's feed reader over the real network layer (its cancel token and time-outs).
bool ReadFeed(const std::string& url, std::vector<PodcastEpisode>* episodes,
              const net::CancelToken& cancel) {
  std::string title;
  return FetchFeed(url, "", "", &title, episodes, nullptr, &cancel);
}

class FeedRefreshTest : public testsupport::LibraryDbTest {
 protected:
  FeedRefreshTest() : LibraryDbTest({SubscriptionTableGroup(), EpisodeTableGroup()}) {}
  void SetUp() override {
    LibraryDbTest::SetUp();
    ASSERT_TRUE(OpenDb());
    ASSERT_TRUE(server_.ok());
    saved_timeouts_ = net::DefaultFetchTimeouts();
    ResetSettings();
  }
  void TearDown() override {
    ShutdownFeedRefresh();
    shell_.RunPostedTasks();
    net::SetDefaultFetchTimeouts(saved_timeouts_);
    ResetSettings();
    LibraryDbTest::TearDown();
  }
  int Subscribe(const std::string& name, const std::string& path) {
    return AddPodcastSubscription(name, server_.Url(path), "");
  }
  int64_t LastUpdated(int id) {
    for (const PodcastSubscription& s : ListPodcastSubscriptions())
      if (s.id == id) return s.last_updated;
    return -1;
  }
  // The UI thread's loop until the round ends.
  bool RunRound(int ms = 10000) {
    return shell_.RunTasksUntil([] { return !FeedRefreshRunning(); }, ms);
  }
  std::vector<PodcastEpisode> Load(const std::string& path) {
    std::vector<PodcastEpisode> episodes;
    net::CancelToken cancel;
    EXPECT_TRUE(ReadFeed(server_.Url(path), &episodes, cancel));
    return episodes;
  }

  testsupport::RecordingShell shell_;
  testsupport::IcyServer server_;
  net::FetchTimeouts saved_timeouts_;
};

TEST_F(FeedRefreshTest, AFeedThatGainsAnEpisodeIsSpokenOnceAndListsItFirst) {
  server_.SetRoute("/a.rss", Feed({"one", "two"}));
  const int a = Subscribe("Loopback A", "/a.rss");
  // The first round comes from the timer, a moment after start-up; it records the feed.
  testsupport::g_now += 100;
  StartAutoRefreshWith(ReadFeed, 1ms);
  ASSERT_TRUE(shell_.RunTasksUntil([&] { return LastUpdated(a) == testsupport::g_now; }, 10000));
  ASSERT_TRUE(RunRound());
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), std::vector<std::string>{});

  // The feed gains an episode (at its end: this feed lists the oldest first).
  server_.SetRoute("/a.rss", Feed({"one", "two", "three"}));
  ASSERT_TRUE(RefreshSubscriptionsNow());
  ASSERT_TRUE(RunRound());
  EXPECT_EQ(NewEpisodeCount(a), 1);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), std::vector<std::string>{"1 new episode in Loopback A"});
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), std::vector<std::string>{});

  std::vector<PodcastEpisode> loaded = Load("/a.rss");
  NoteEpisodesLoaded(a, &loaded);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].title, "three");
  EXPECT_EQ(loaded[1].title, "one");
}

TEST_F(FeedRefreshTest, AServerThatNeverAnswersHoldsBackNeitherTheOtherFeedsNorTheUiThread) {
  net::SetDefaultFetchTimeouts({2000, 3000});
  server_.SetRoute("/silent.rss", Silent());
  server_.SetRoute("/good.rss", Feed({"one"}));
  const int silent = Subscribe("A silent feed", "/silent.rss");  // fetched first
  const int good = Subscribe("B good feed", "/good.rss");
  testsupport::g_now += 100;
  StartAutoRefreshWith(ReadFeed, 1h);

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(RefreshSubscriptionsNow());  // returns at once: the fetches run on workers
  // The good feed's result is recorded while the silent one still waits for its time-out.
  ASSERT_TRUE(shell_.RunTasksUntil([&] { return LastUpdated(good) == testsupport::g_now; }, 10000));
  const auto good_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_TRUE(FeedRefreshRunning());
  EXPECT_NE(LastUpdated(silent), testsupport::g_now);

  // The silent feed ends at the fetch time-out: touched, nothing recorded.
  ASSERT_TRUE(RunRound());
  const auto round_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(LastUpdated(silent), testsupport::g_now);
  EXPECT_EQ(
      testsupport::One(db(), "SELECT count(*) FROM podcast_episodes WHERE subscription_id = " +
                                 std::to_string(silent) + ";"),
      "0");
  std::printf(
      "good feed recorded after %lld ms; the silent one ended the round after %lld ms "
      "(fetch time-out 3000 ms)\n",
      static_cast<long long>(good_ms.count()), static_cast<long long>(round_ms.count()));
}

TEST_F(FeedRefreshTest, AtMostThreeFeedsAreFetchedAtOnceAndEveryOneIsRecorded) {
  std::vector<int> ids;
  for (int i = 0; i < 7; ++i) {
    const std::string path = "/feed" + std::to_string(i) + ".rss";
    server_.SetRoute(path, Feed({"ep" + std::to_string(i)}, 150));
    ids.push_back(Subscribe("Feed " + std::to_string(i), path));
  }
  std::atomic<int> now{0}, most{0};
  auto counting = [&](const std::string& url, std::vector<PodcastEpisode>* episodes,
                      const net::CancelToken& cancel) {
    const int running = ++now;
    int seen = most.load();
    while (running > seen && !most.compare_exchange_weak(seen, running)) {
    }
    const bool ok = ReadFeed(url, episodes, cancel);
    --now;
    return ok;
  };
  StartAutoRefreshWith(counting, 1h);  // the reader only; no round from the timer here
  ASSERT_TRUE(RefreshSubscriptionsNow());
  EXPECT_FALSE(RefreshSubscriptionsNow());  // one round at a time
  ASSERT_TRUE(RunRound());
  EXPECT_EQ(most.load(), kMaxParallelFetches);
  EXPECT_EQ(testsupport::One(db(), "SELECT count(DISTINCT subscription_id) FROM podcast_episodes;"),
            "7");
}

TEST_F(FeedRefreshTest, ShutdownInTheMiddleOfARoundCancelsAndDropsWhatWasOnItsWay) {
  net::SetDefaultFetchTimeouts({60000, 60000});
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/silent" + std::to_string(i) + ".rss";
    server_.SetRoute(path, Silent());
    Subscribe("Silent " + std::to_string(i), path);
  }
  const int64_t subscribed_at = testsupport::g_now;
  testsupport::g_now += 100;
  StartAutoRefreshWith(ReadFeed, 1h);
  ASSERT_TRUE(RefreshSubscriptionsNow());
  ASSERT_TRUE(shell_.RunTasksUntil([&] { return server_.Requests().size() == 3u; }, 10000));

  const Clock::time_point start = Clock::now();
  ShutdownFeedRefresh();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // Far inside the fetch time-out: the fetches were cancelled, not waited for.
  EXPECT_LT(ms.count(), 10000);
  std::printf("shutdown with three fetches waiting on silent servers took %lld ms\n",
              static_cast<long long>(ms.count()));
  EXPECT_FALSE(FeedRefreshRunning());
  shell_.RunPostedTasks();  // the cancelled fetches' results: dropped
  for (const PodcastSubscription& s : ListPodcastSubscriptions())
    EXPECT_EQ(s.last_updated, subscribed_at) << s.name;
  EXPECT_EQ(server_.Requests().size(), 3u);  // the fourth feed was never asked for
  EXPECT_FALSE(RefreshSubscriptionsNow());   // no reader after shutdown
}

TEST_F(FeedRefreshTest, NoRoundWhenAutomaticRefreshIsOff) {
  server_.SetRoute("/a.rss", Feed({"one"}));
  Subscribe("Loopback A", "/a.rss");
  Settings().AutoRefreshHours = 0;
  StartAutoRefreshWith(ReadFeed, 1ms);
  shell_.RunTasksUntil([] { return false; }, 300);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(FeedRefreshRunning());
}

}  // namespace
}  // namespace podcasts

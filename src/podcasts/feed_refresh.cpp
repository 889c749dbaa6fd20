// Automatic refresh of the subscriptions: the rounds, their workers and the timer.
#include "feed_refresh.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "episode_store.h"
#include "log.h"
#include "podcast_settings.h"
#include "shell.h"
#include "subscription_table.h"
#include "thread_check.h"

namespace podcasts {

namespace {

// One feed to fetch.
struct FeedJob {
  int subscription_id = 0;
  std::string url;
};

// A fetch's result, handed to the UI thread.
struct FeedResult {
  uint64_t round = 0;
  int subscription_id = 0;
  std::string url;
  bool ok = false;
  std::vector<PodcastEpisode> episodes;
};

// What a round's workers share with the UI thread.
struct RoundQueue {
  std::mutex mutex;
  // ---- guarded by mutex ----
  std::deque<FeedJob> jobs;
  std::vector<std::shared_ptr<net::CancelToken>> running;  // the fetches in progress
  bool stopping = false;
};

// ---- UI thread only ----
struct RefreshState {
  FeedFetch fetch;
  uint64_t round = 0;   // the current round's number; results of another are dropped
  uint64_t timer = 0;   // the armed timer's number; an older timer's task does nothing
  int outstanding = 0;  // results of the current round still to come
  std::shared_ptr<RoundQueue> queue;
  std::vector<std::thread> workers;
};

RefreshState& State() {
  SL_ASSERT_UI_THREAD();
  static RefreshState state;
  return state;
}

void JoinWorkers() {
  for (std::thread& t : State().workers) t.join();
  State().workers.clear();
}

void Deliver(std::unique_ptr<FeedResult> result);

// A worker: takes feeds off the queue until it is empty or the round is stopped.
void WorkerLoop(std::shared_ptr<RoundQueue> queue, FeedFetch fetch, uint64_t round) {
  for (;;) {
    FeedJob job;
    auto cancel = std::make_shared<net::CancelToken>();
    {
      std::lock_guard lock(queue->mutex);
      if (queue->stopping || queue->jobs.empty()) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
      queue->running.push_back(cancel);
    }
    auto result = std::make_unique<FeedResult>();
    result->round = round;
    result->subscription_id = job.subscription_id;
    result->url = job.url;
    result->ok = fetch(job.url, &result->episodes, *cancel) && !cancel->Cancelled();
    {
      std::lock_guard lock(queue->mutex);
      std::erase(queue->running, cancel);
    }
    shell::PostResult(std::move(result), &Deliver);
  }
}

void EndRound() {
  RefreshState& s = State();
  s.outstanding = 0;
  JoinWorkers();  // each has posted its last result and is leaving, or has left
  s.queue.reset();
}

void Deliver(std::unique_ptr<FeedResult> result) {
  RefreshState& s = State();
  if (result->round != s.round || s.outstanding <= 0) return;  // shut down since
  if (result->ok) {
    const int added = RecordFetchedEpisodes(result->subscription_id, result->episodes);
    if (added > 0) {
      LogWrite("PODCASTS", "Refresh: " + std::to_string(added) + " new episodes in " + result->url);
    }
  } else {
    LogFailure("PODCASTS", "refresh", "Refresh: the feed " + result->url + " could not be read");
  }
  // Like the dialog's Refresh: the time of the last refresh, whatever its result.
  TouchPodcastSubscription(result->subscription_id);
  if (--s.outstanding == 0) EndRound();
}

void ArmTimer(std::chrono::milliseconds delay);

void TimerFired(uint64_t timer) {
  RefreshState& s = State();
  if (timer != s.timer) return;  // stopped, or replaced by a newer timer
  const int hours = Settings().AutoRefreshHours;
  if (hours <= 0) return;
  RefreshSubscriptionsNow();  // a round still running is left to finish
  ArmTimer(std::chrono::hours(hours));
}

void ArmTimer(std::chrono::milliseconds delay) {
  const uint64_t timer = ++State().timer;
  shell::PostTaskAfter(delay, shell::UiTask([timer] { TimerFired(timer); }));
}

}  // namespace

void StartAutoRefreshWith(FeedFetch fetch, std::chrono::milliseconds first_delay) {
  RefreshState& s = State();
  s.fetch = std::move(fetch);
  if (Settings().AutoRefreshHours <= 0) return;
  ArmTimer(first_delay);
}

bool RefreshSubscriptionsNow() {
  RefreshState& s = State();
  if (!s.fetch || s.outstanding > 0) return false;
  const std::vector<PodcastSubscription> subs = ListPodcastSubscriptions();
  if (subs.empty()) return false;
  auto queue = std::make_shared<RoundQueue>();
  for (const PodcastSubscription& sub : subs) queue->jobs.push_back({sub.id, sub.feed_url});
  const uint64_t round = ++s.round;
  s.queue = queue;
  s.outstanding = static_cast<int>(subs.size());
  const int threads = std::min<int>(kMaxParallelFetches, static_cast<int>(subs.size()));
  for (int i = 0; i < threads; ++i) {
    try {
      s.workers.emplace_back(WorkerLoop, queue, s.fetch, round);
    } catch (const std::system_error& e) {
      LogFailure("PODCASTS", "refresh", std::string("Refresh: no worker thread: ") + e.what());
      break;
    }
  }
  if (s.workers.empty()) {  // nothing will fetch: the round is over before it began
    EndRound();
    return false;
  }
  return true;
}

bool FeedRefreshRunning() { return State().outstanding > 0; }

void ShutdownFeedRefresh() {
  RefreshState& s = State();
  ++s.timer;  // a timer still armed does nothing when it fires
  ++s.round;  // results on their way are dropped
  if (s.queue) {
    std::lock_guard lock(s.queue->mutex);
    s.queue->stopping = true;
    s.queue->jobs.clear();
    for (const auto& cancel : s.queue->running) cancel->Cancel();
  }
  EndRound();
  s.fetch = nullptr;
}

}  // namespace podcasts

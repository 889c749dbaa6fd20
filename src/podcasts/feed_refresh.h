// Subscriptions refresh by themselves: a round fetches every subscribed feed (at start, a little
// after the window is up, then every AutoRefreshHours hours; 0 = never) and records its episodes
// in the known-episodes store, which counts what is new for the Podcasts dialog.
//
// Threads: the calls below are the UI thread's. A round runs its fetches on at most
// kMaxParallelFetches worker threads of its own, each fetch with its own cancel token; a worker
// hands each feed's result to the UI thread as data (shell::PostResult), where the store is
// written and the subscription touched (the database is the UI thread's). A feed whose server
// never answers holds one worker until the fetch time-out and delays neither the other feeds nor
// the window. ShutdownFeedRefresh cancels what runs (a cancelled fetch ends within about 100 ms),
// joins every worker and drops results still on their way.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "feed_reader.h"

namespace podcasts {

// Feeds fetched at once in a round: enough to get through a long list quickly, few enough not to
// hold the line while something plays from the network.
inline constexpr int kMaxParallelFetches = 3;
// The first round's delay after start-up: the window and the first sound come first.
inline constexpr std::chrono::seconds kFirstRefreshDelay{10};

// Reads a feed: its episodes in feed order; false when nothing could be read. Called on a worker;
// must end soon after `cancel` is set.
using FeedFetch = std::function<bool(const std::string& url, std::vector<PodcastEpisode>* episodes,
                                     const net::CancelToken& cancel)>;

// Starts automatic refresh with the program's feed reader (FetchFeed, without credentials): the
// first round after kFirstRefreshDelay, the next ones AutoRefreshHours hours apart (each round's
// start to the next). Nothing when AutoRefreshHours is 0. Called once the main window shows.
void StartAutoRefresh();
// The same with another reader and first delay (tests).
void StartAutoRefreshWith(FeedFetch fetch, std::chrono::milliseconds first_delay);

// One round over every subscription now, with the reader automatic refresh was started with
// (FetchFeed when it was not). False, and nothing happens, while a round is running or when there
// is no subscription.
bool RefreshSubscriptionsNow();
// A round is running (results are still to come).
bool FeedRefreshRunning();

// At exit, and in tests: stops the timer, cancels every fetch, joins the workers; results still
// on their way are dropped. Returns within about the cancel time of one fetch.
void ShutdownFeedRefresh();

}  // namespace podcasts

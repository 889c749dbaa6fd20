// The podcast subscriptions' table group in the library database: a feed's name, address and
// image, when it was last refreshed, in the user's order (sort_order, then name without regard
// to case). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_db.h"

namespace podcasts {

struct PodcastSubscription {
  int id = 0;
  std::string name;
  std::string feed_url;
  std::string image_url;
  int64_t last_updated = 0;  // Unix seconds
  int sort_order = 0;        // 0 = never ordered by the user
};

// The podcast_subscriptions table and the column older files lack, for the list the
// application opens the database with.
librarydb::TableGroup SubscriptionTableGroup();

// New id, or -1 (also when the feed URL is already subscribed). Ordered like a radio favorite.
int AddPodcastSubscription(const std::string& name, const std::string& feed_url,
                           const std::string& image_url);
// Updates and deletes return true when their statement completed, also when no row has the id.
bool DeletePodcastSubscription(int id);
bool TouchPodcastSubscription(int id);                        // last_updated = now
std::vector<PodcastSubscription> ListPodcastSubscriptions();  // user's order; empty on failure
// Writes 1, 2, 3 ... in the order of `list` (one UPDATE per entry, step results ignored); true
// once the statement was prepared.
bool SavePodcastSubscriptionOrder(const std::vector<PodcastSubscription>& list);
bool ResetPodcastSubscriptionOrder();  // every sort_order 0: alphabetical again

}  // namespace podcasts

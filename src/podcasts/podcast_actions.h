// What the Podcasts dialog does, without a window: playing episodes, planning and handing over
// downloads, moving and adding subscriptions, the iTunes search and the titles an OPML import
// needs, and the texts said about each. The fetches block and run on the dialog's workers; the
// rest is UI thread only (it reads the settings, the playlist and the library database).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "episode_texts.h"
#include "feed_reader.h"
#include "opml.h"
#include "subscription_table.h"

namespace podcasts {

// ---- UI thread ----

// `urls` become the whole playlist and the first starts; `chapters`, when not empty, are the
// chapters of that first open instead of the file's own. Returns what is said: "Playing" for
// one, "Playing 3 episodes" for several. Nothing happens (and "" is said) for no address.
std::string PlayEpisodes(const std::vector<std::string>& urls,
                         std::vector<tags::Chapter> chapters = {});

// Downloads `chosen` (the selected episodes, or all with `all`) into the downloads folder, in a
// folder of the feed's name when the settings say so and `current` is the feed they came from.
// Hands the plan to the download queue and returns what is said, refusals included.
std::string DownloadEpisodes(const std::vector<PodcastEpisode>& chosen, bool all,
                             const PodcastSubscription* current);

// Moves list[index] one place (delta -1 up, +1 down) and stores the order; what is said, as a
// radio favorite's move says it. Nothing when the move leaves the list.
std::optional<std::string> MoveSubscription(std::vector<PodcastSubscription>& list, int index,
                                            int delta);

// Subscribes to `feed_url` under `name`; the new id or -1 (an address already subscribed).
int Subscribe(const std::string& name, const std::string& feed_url);

// The feeds of an OPML file subscribed in order (titles already known, see ImportTitles);
// returns what is said: "Imported 2 feeds" or "Imported 1 feeds, 1 skipped".
std::string SubscribeImported(const std::vector<OpmlFeed>& feeds);

// ---- Any thread (blocking: the dialog's workers) ----

// The podcasts the iTunes directory at `host` finds for `term`; none when the request failed or
// was cancelled.
std::vector<PodcastSearchResult> SearchItunes(const std::string& host, const std::string& term,
                                              const net::CancelToken* cancel);

// Feeds without a title get their feed's title, fetched (no credentials); a feed that cannot be
// read keeps an empty title, which SubscribeImported names "Unknown Podcast". Stops early when
// cancelled.
void ImportTitles(std::vector<OpmlFeed>& feeds, const net::CancelToken* cancel);

}  // namespace podcasts

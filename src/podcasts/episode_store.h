// The podcasts' known episodes: a table group of the library database (podcast_episodes) that
// remembers, per subscription, every episode a refresh or the Podcasts dialog has seen, so that
// episodes new since the user last looked are counted, spoken once and listed first; and whether
// an episode was played to its end, for the marks the dialog shows after an episode's line.
// UI thread only.
//
// What "new" means. The user looks at a feed when the Podcasts dialog loads its episodes
// (NoteEpisodesLoaded). An episode is new when a refresh or a load found it after the feed's
// episodes had been recorded once, and the user has not loaded the feed since. The first record
// of a subscription's episodes (its first refresh or first load) makes nothing new: subscribing
// to a feed with a hundred episodes announces none of them. An episode is the same one when its
// audio address or its guid (when it has one) is known, so a feed that changes one of the two
// does not bring old episodes back as new. Deleting a subscription drops its episodes.
//
// Marks. "Finished" once the player reached the end of the episode's address (starting it again
// takes the mark away); "partly heard" when position memory holds a position for it, with the
// minutes left when the feed gave its duration.
#pragma once

#include <string>
#include <vector>

#include "feed_reader.h"
#include "library_db.h"
#include "playlist.h"

namespace podcasts {

// The podcast_episodes table, its indexes and the trigger that drops a subscription's episodes
// with it. It refers to podcast_subscriptions: it comes after SubscriptionTableGroup() in the
// list the database is opened with.
librarydb::TableGroup EpisodeTableGroup();

// A refresh's episodes of subscription `subscription_id`, in feed order. Unknown ones are added
// (new, unless this is the subscription's first record); known ones get their address, guid,
// title and duration brought up to date. The number of episodes that became new, or -1 when
// nothing could be written (no database, the subscription is gone).
int RecordFetchedEpisodes(int subscription_id, const std::vector<PodcastEpisode>& episodes);

// The texts to speak when the Podcasts dialog opens, one per subscription holding new episodes
// not announced before ("3 new episodes in Feed Name"; the count is every episode new since the
// last look), in the subscriptions' order; those episodes count as announced from then on.
std::vector<std::string> TakeNewEpisodeAnnouncements();

// The dialog loaded `episodes` of subscription `subscription_id`: the episodes new since the user
// last looked move to the front (feed order kept within both parts), every one is recorded as
// known, and the feed counts as looked at (nothing of it is new any more). A subscription id
// below 1 (no current subscription) changes nothing.
void NoteEpisodesLoaded(int subscription_id, std::vector<PodcastEpisode>* episodes);

// Episodes of the subscription new since the user last looked.
int NewEpisodeCount(int subscription_id);

// The suffix for an episode's line: "" when nothing is known, " (finished)", or " (partly heard)"
// / " (partly heard, 12 min left)".
std::string EpisodeProgressMark(const std::string& audio_url);

// Playback's side, for the marks: an address was started, or played to its end (ignored when
// the position is short of 90% of a known length: a connection cut short, or an end that came
// for an item since replaced). Known episodes only; any other entry changes nothing.
void NotePlaybackItemEvent(const playback::ItemEvent& event);

}  // namespace podcasts

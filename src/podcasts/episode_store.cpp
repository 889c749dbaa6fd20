// The podcasts' known episodes: the podcast_episodes table, the new-episode rules and counts,
// and the finished / partly-heard marks.
#include "episode_store.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "library_db_statement.h"
#include "player.h"
#include "position_table.h"
#include "tr.h"

namespace podcasts {

namespace {

// looked: 0 while the episode is new since the user last loaded its feed in the dialog.
// announced: 0 until a new episode was counted in the texts spoken when the dialog opens.
// finished: Unix seconds of the last time the player reached the episode's end; 0 = not finished.
constexpr const char* kCreateEpisodes =
    "CREATE TABLE IF NOT EXISTS podcast_episodes (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
    "subscription_id INTEGER NOT NULL,  audio_url TEXT NOT NULL,  guid TEXT,  title TEXT,  "
    "duration INTEGER DEFAULT 0,  first_seen INTEGER NOT NULL,  looked INTEGER DEFAULT 1,  "
    "announced INTEGER DEFAULT 1,  finished INTEGER DEFAULT 0);";
// One row per address in a feed: a list that could not be read is never taken for an empty one
// and recorded a second time.
constexpr const char* kCreateBySubscription =
    "CREATE UNIQUE INDEX IF NOT EXISTS podcast_episodes_by_subscription ON podcast_episodes "
    "(subscription_id, audio_url);";
constexpr const char* kCreateByUrl =
    "CREATE INDEX IF NOT EXISTS podcast_episodes_by_url ON podcast_episodes (audio_url);";
// Unsubscribing (DeletePodcastSubscription) drops the feed's episodes in the same statement.
constexpr const char* kCreateDropWithSubscription =
    "CREATE TRIGGER IF NOT EXISTS podcast_episodes_unsubscribed AFTER DELETE ON "
    "podcast_subscriptions BEGIN DELETE FROM podcast_episodes WHERE subscription_id = old.id; "
    "END;";

constexpr const char* kSubscriptionExists = "SELECT 1 FROM podcast_subscriptions WHERE id = ?;";
constexpr const char* kListKnown =
    "SELECT id, audio_url, guid, title, duration, looked FROM podcast_episodes WHERE "
    "subscription_id = ? ORDER BY id ASC;";
constexpr const char* kAddEpisode =
    "INSERT INTO podcast_episodes (subscription_id, audio_url, guid, title, duration, "
    "first_seen, looked, announced) VALUES (?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kUpdateEpisode =
    "UPDATE podcast_episodes SET audio_url = ?, guid = ?, title = ?, duration = ? WHERE id = ?;";
constexpr const char* kMarkLooked =
    "UPDATE podcast_episodes SET looked = 1, announced = 1 WHERE subscription_id = ? AND "
    "looked = 0;";
constexpr const char* kCountNew =
    "SELECT COUNT(*) FROM podcast_episodes WHERE subscription_id = ? AND looked = 0;";
constexpr const char* kListNews =
    "SELECT s.name, COUNT(*) FROM podcast_episodes e JOIN podcast_subscriptions s ON s.id = "
    "e.subscription_id WHERE e.looked = 0 GROUP BY s.id HAVING SUM(e.announced = 0) > 0 ORDER BY "
    "s.sort_order ASC, s.name COLLATE NOCASE ASC;";
constexpr const char* kMarkAnnounced =
    "UPDATE podcast_episodes SET announced = 1 WHERE looked = 0 AND announced = 0;";
constexpr const char* kProgress =
    "SELECT MAX(finished), MAX(duration) FROM podcast_episodes WHERE audio_url = ?;";
constexpr const char* kIsEpisode =
    "SELECT finished FROM podcast_episodes WHERE audio_url = ? LIMIT 1;";
constexpr const char* kSetFinished =
    "UPDATE podcast_episodes SET finished = ? WHERE audio_url = ?;";
constexpr const char* kClearFinished =
    "UPDATE podcast_episodes SET finished = 0 WHERE audio_url = ? AND finished <> 0;";
constexpr const char* kBegin = "BEGIN;";
constexpr const char* kCommit = "COMMIT;";
constexpr const char* kRollback = "ROLLBACK;";

// An end reached short of this share of a known length is not the episode's end.
constexpr double kFinishedShare = 0.9;

struct KnownEpisode {
  int id = 0;
  std::string audio_url, guid, title;
  int duration = 0;
  bool looked = true;
};

bool SubscriptionExists(int id) {
  librarydb::Statement st(Library(), kSubscriptionExists);
  return st.ok() && st.Bind(1, id).Step() == librarydb::StepResult::Row;
}

bool RunOne(const char* sql) {
  librarydb::Statement st(Library(), sql);
  return st.ok() && st.Run();
}

// The writes of one merge, in one transaction, begun with the first write.
class Writes {
 public:
  ~Writes() {
    if (open_) RunOne(kRollback);
  }
  bool Begin() {
    if (!open_) open_ = RunOne(kBegin);
    return open_;
  }
  bool Commit() {
    if (!open_) return true;
    open_ = false;
    if (RunOne(kCommit)) return true;
    RunOne(kRollback);
    return false;
  }

 private:
  bool open_ = false;
};

// Matches `episodes` to the subscription's known ones, adds the unknown ones and brings the known
// ones up to date. `looking`: the user sees the list now, so what is added is looked at already.
// Fills `is_new` (per episode: new since the last look) and `added_new` (episodes that became
// new). False when nothing could be written.
bool Merge(int subscription_id, const std::vector<PodcastEpisode>& episodes, bool looking,
           std::vector<bool>* is_new, int* added_new) {
  is_new->assign(episodes.size(), false);
  *added_new = 0;
  if (subscription_id < 1 || !SubscriptionExists(subscription_id)) return false;
  std::vector<KnownEpisode> known;
  {
    librarydb::Statement st(Library(), kListKnown);
    if (!st.ok()) return false;
    st.Bind(1, subscription_id);
    known = librarydb::ReadAll<KnownEpisode>(st, [](const librarydb::Statement& s) {
      return KnownEpisode{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4), s.Int(5) != 0};
    });
  }
  // The first record of a feed's episodes makes none of them new.
  const bool first_record = known.empty();
  std::map<std::string, std::size_t> by_url, by_guid;
  for (std::size_t i = 0; i < known.size(); ++i) {
    by_url.emplace(known[i].audio_url, i);
    if (!known[i].guid.empty()) by_guid.emplace(known[i].guid, i);
  }
  std::set<std::string> fetched_urls;
  for (const PodcastEpisode& e : episodes) fetched_urls.insert(e.audio_url);

  Writes writes;
  for (std::size_t n = 0; n < episodes.size(); ++n) {
    const PodcastEpisode& e = episodes[n];
    if (e.audio_url.empty()) continue;
    std::size_t match = known.size();
    if (auto u = by_url.find(e.audio_url); u != by_url.end()) {
      match = u->second;
    } else if (auto g = e.guid.empty() ? by_guid.end() : by_guid.find(e.guid);
               g != by_guid.end() && !fetched_urls.count(known[g->second].audio_url)) {
      // The same guid under a new address (a host that renames its files). A guid shared with
      // an episode still in the feed is a feed repeating guids: that is another episode.
      match = g->second;
    }
    if (match < known.size()) {
      KnownEpisode& k = known[match];
      (*is_new)[n] = !k.looked;
      if (k.audio_url == e.audio_url && k.guid == e.guid && k.title == e.title &&
          k.duration == e.duration)
        continue;
      if (!writes.Begin()) return false;
      librarydb::Statement st(Library(), kUpdateEpisode);
      if (!st.ok() || !st.Bind(1, e.audio_url)
                           .Bind(2, e.guid)
                           .Bind(3, e.title)
                           .Bind(4, e.duration)
                           .Bind(5, k.id)
                           .Run())
        return false;
      by_url.erase(k.audio_url);
      k.audio_url = e.audio_url;
      k.guid = e.guid;
      k.title = e.title;
      k.duration = e.duration;
      by_url.emplace(k.audio_url, match);
      continue;
    }
    const bool news = !first_record;
    (*is_new)[n] = news;
    const int looked = (news && !looking) ? 0 : 1;
    if (!writes.Begin()) return false;
    librarydb::Statement st(Library(), kAddEpisode);
    if (!st.ok() || !st.Bind(1, subscription_id)
                         .Bind(2, e.audio_url)
                         .Bind(3, e.guid)
                         .Bind(4, e.title)
                         .Bind(5, e.duration)
                         .Bind(6, Library().Now())
                         .Bind(7, looked)
                         .Bind(8, looked)
                         .Run())
      return false;
    if (!looked) ++*added_new;
    known.push_back({static_cast<int>(Library().LastInsertId()), e.audio_url, e.guid, e.title,
                     e.duration, looked != 0});
    by_url.emplace(e.audio_url, known.size() - 1);
    if (!e.guid.empty()) by_guid.emplace(e.guid, known.size() - 1);
  }
  if (looking) {
    // Whatever was new of this feed has been seen now, also what the feed no longer lists.
    if (!writes.Begin()) return false;
    librarydb::Statement st(Library(), kMarkLooked);
    if (!st.ok() || !st.Bind(1, subscription_id).Run()) return false;
  }
  return writes.Commit();
}

bool IsNetworkAddress(const std::string& entry) { return playback::IsUrl(entry); }

}  // namespace

librarydb::TableGroup EpisodeTableGroup() {
  return {"podcast episodes",
          {kCreateEpisodes, kCreateBySubscription, kCreateByUrl, kCreateDropWithSubscription},
          {}};
}

int RecordFetchedEpisodes(int subscription_id, const std::vector<PodcastEpisode>& episodes) {
  std::vector<bool> is_new;
  int added_new = 0;
  if (!Merge(subscription_id, episodes, false, &is_new, &added_new)) return -1;
  return added_new;
}

std::vector<std::string> TakeNewEpisodeAnnouncements() {
  std::vector<std::string> texts;
  {
    librarydb::Statement st(Library(), kListNews);
    if (!st.ok()) return {};
    texts = librarydb::ReadAll<std::string>(st, [](const librarydb::Statement& s) {
      const int count = s.Int(1);
      return count == 1 ? TrFormat("1 new episode in {0}", s.Text(0))
                        : TrFormat("{0} new episodes in {1}", count, s.Text(0));
    });
  }
  // Said once: only episodes that come later make the feed's count heard again.
  if (!texts.empty() && !RunOne(kMarkAnnounced)) return {};
  return texts;
}

void NoteEpisodesLoaded(int subscription_id, std::vector<PodcastEpisode>* episodes) {
  if (!episodes) return;
  std::vector<bool> is_new;
  int added_new = 0;
  if (!Merge(subscription_id, *episodes, true, &is_new, &added_new)) return;
  std::vector<PodcastEpisode> ordered;
  ordered.reserve(episodes->size());
  for (bool want_new : {true, false}) {
    for (std::size_t i = 0; i < episodes->size(); ++i) {
      if (is_new[i] == want_new) ordered.push_back(std::move((*episodes)[i]));
    }
  }
  *episodes = std::move(ordered);
}

int NewEpisodeCount(int subscription_id) {
  librarydb::Statement st(Library(), kCountNew);
  if (!st.ok()) return 0;
  return st.Bind(1, subscription_id).Step() == librarydb::StepResult::Row ? st.Int(0) : 0;
}

std::string EpisodeProgressMark(const std::string& audio_url) {
  if (audio_url.empty()) return {};
  int64_t finished = 0;
  int duration = 0;
  {
    librarydb::Statement st(Library(), kProgress);
    if (st.ok() && st.Bind(1, audio_url).Step() == librarydb::StepResult::Row) {
      finished = st.Int64(0);
      duration = st.Int(1);
    }
  }
  if (finished > 0) return Tr(" (finished)");
  const double position = playback::LoadPosition(audio_url);
  if (position <= 0) return {};
  if (duration > position) {
    const int minutes_left = static_cast<int>(std::ceil((duration - position) / 60.0));
    return TrFormat(" (partly heard, {0} min left)", minutes_left);
  }
  return Tr(" (partly heard)");
}

void NotePlaybackItemEvent(const playback::ItemEvent& event) {
  if (!IsNetworkAddress(event.entry)) return;  // episodes are played from their addresses
  // Most starts and ends are not of an episode (a station, a file on the web): those are only
  // looked up, never written.
  int64_t finished = 0;
  {
    librarydb::Statement st(Library(), kIsEpisode);
    if (!st.ok() || st.Bind(1, event.entry).Step() != librarydb::StepResult::Row) return;
    finished = st.Int64(0);
  }
  if (event.kind == playback::ItemEvent::Kind::Started) {
    if (finished == 0) return;
    librarydb::Statement st(Library(), kClearFinished);
    if (st.ok()) st.Bind(1, event.entry).Run();
    return;
  }
  if (event.length > 0 && event.position < event.length * kFinishedShare) return;
  librarydb::Statement st(Library(), kSetFinished);
  if (st.ok()) st.Bind(1, Library().Now()).Bind(2, event.entry).Run();
}

}  // namespace podcasts

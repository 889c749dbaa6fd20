// The known episodes on real database files: what counts as new (never the first record of a
// feed), the announcements spoken once, new episodes first once the dialog loads the feed, the
// same episode under a new address, unsubscribing, the quiet failures without a database, and
// the finished / partly-heard marks.
#include "episode_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_test_db.h"
#include "position_table.h"
#include "subscription_table.h"

namespace podcasts {
namespace {

using Texts = std::vector<std::string>;

PodcastEpisode Ep(const std::string& name, const std::string& guid = "", int duration = 0) {
  PodcastEpisode e;
  e.title = "Title " + name;
  e.audio_url = "https://cdn.example/" + name + ".mp3";
  e.guid = guid;
  e.duration = duration;
  return e;
}

std::vector<PodcastEpisode> Eps(std::initializer_list<const char*> names) {
  std::vector<PodcastEpisode> list;
  for (const char* n : names) list.push_back(Ep(n));
  return list;
}

std::vector<std::string> Titles(const std::vector<PodcastEpisode>& list) {
  std::vector<std::string> titles;
  for (const PodcastEpisode& e : list) titles.push_back(e.title.substr(6));  // after "Title "
  return titles;
}

class EpisodeStoreTest : public testsupport::LibraryDbTest {
 protected:
  EpisodeStoreTest()
      : LibraryDbTest(
            {playback::PositionTableGroup(), SubscriptionTableGroup(), EpisodeTableGroup()}) {}
  void SetUp() override {
    LibraryDbTest::SetUp();
    ASSERT_TRUE(OpenDb());
    a_ = AddPodcastSubscription("Feed A", "https://a.example/rss", "");
    b_ = AddPodcastSubscription("b feed", "https://b.example/rss", "");
    ASSERT_GT(a_, 0);
    ASSERT_GT(b_, 0);
  }
  int a_ = 0, b_ = 0;
};

TEST_F(EpisodeStoreTest, NewSinceTheLastLookIsCountedSpokenOnceAndListedFirst) {
  // The first record of a feed makes nothing new: subscribing announces nothing.
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e1", "e2", "e3"})), 0);
  EXPECT_EQ(RecordFetchedEpisodes(b_, Eps({"x"})), 0);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{});

  // The feeds gain episodes; a second refresh finding them again adds nothing.
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e4", "e1", "e2", "e3"})), 1);
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e4", "e1", "e2", "e3"})), 0);
  EXPECT_EQ(RecordFetchedEpisodes(b_, Eps({"y", "z", "x"})), 2);
  EXPECT_EQ(NewEpisodeCount(a_), 1);
  EXPECT_EQ(NewEpisodeCount(b_), 2);

  // Spoken once, in the subscriptions' order (alphabetical here, without regard to case).
  EXPECT_EQ(TakeNewEpisodeAnnouncements(),
            (Texts{"2 new episodes in b feed", "1 new episode in Feed A"}));
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{});

  // One more for A: A is said again, counting everything new since the last look; B is not.
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e5", "e4", "e1", "e2", "e3"})), 1);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{"2 new episodes in Feed A"});

  // The dialog loads A (an oldest-first feed with e6 appearing since the refresh): the new ones
  // come first, in feed order, then the rest in feed order.
  std::vector<PodcastEpisode> loaded = Eps({"e1", "e5", "e2", "e4", "e3", "e6"});
  NoteEpisodesLoaded(a_, &loaded);
  EXPECT_EQ(Titles(loaded), (Texts{"e5", "e4", "e6", "e1", "e2", "e3"}));
  EXPECT_EQ(NewEpisodeCount(a_), 0);

  // Looked at: the next load is in feed order and nothing of A is spoken again.
  loaded = Eps({"e1", "e5", "e2", "e4", "e3", "e6"});
  NoteEpisodesLoaded(a_, &loaded);
  EXPECT_EQ(Titles(loaded), (Texts{"e1", "e5", "e2", "e4", "e3", "e6"}));
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e6", "e5", "e4", "e1", "e2", "e3"})), 0);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{});
  EXPECT_EQ(NewEpisodeCount(b_), 2);  // B was heard of but not looked at
}

TEST_F(EpisodeStoreTest, FirstLoadInTheDialogKeepsFeedOrderAndMakesNothingNew) {
  std::vector<PodcastEpisode> loaded = Eps({"e1", "e2"});
  NoteEpisodesLoaded(a_, &loaded);
  EXPECT_EQ(Titles(loaded), (Texts{"e1", "e2"}));
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e1", "e2"})), 0);
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e3", "e1", "e2"})), 1);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{"1 new episode in Feed A"});
}

TEST_F(EpisodeStoreTest, AnEpisodeIsKnownByItsAddressOrItsGuid) {
  // A host that renames its files keeps the guid: the same episode, brought up to date.
  EXPECT_EQ(RecordFetchedEpisodes(a_, {Ep("old", "guid-1", 600)}), 0);
  PodcastEpisode renamed = Ep("renamed", "guid-1", 610);
  EXPECT_EQ(RecordFetchedEpisodes(a_, {renamed}), 0);
  EXPECT_EQ(testsupport::One(db(), "SELECT audio_url, duration FROM podcast_episodes;"),
            "https://cdn.example/renamed.mp3|610");
  // An address listed twice is one episode.
  EXPECT_EQ(RecordFetchedEpisodes(a_, {Ep("twice"), Ep("twice"), renamed}), 1);
  EXPECT_EQ(testsupport::One(db(), "SELECT count(*) FROM podcast_episodes;"), "2");

  // A feed repeating one guid for several episodes: each address is an episode of its own.
  EXPECT_EQ(RecordFetchedEpisodes(b_, {Ep("b1", "same"), Ep("b2", "same")}), 0);
  EXPECT_EQ(RecordFetchedEpisodes(b_, {Ep("b3", "same"), Ep("b1", "same"), Ep("b2", "same")}), 1);
  EXPECT_EQ(
      testsupport::One(db(), "SELECT count(*) FROM podcast_episodes WHERE subscription_id = " +
                                 std::to_string(b_) + ";"),
      "3");
}

TEST_F(EpisodeStoreTest, UnsubscribingDropsTheFeedsEpisodesAndNothingIsWrittenForIt) {
  RecordFetchedEpisodes(a_, Eps({"e1", "e2"}));
  RecordFetchedEpisodes(b_, Eps({"x"}));
  RecordFetchedEpisodes(b_, Eps({"y", "x"}));
  ASSERT_TRUE(DeletePodcastSubscription(b_));
  EXPECT_EQ(testsupport::One(db(), "SELECT group_concat(subscription_id) FROM podcast_episodes;"),
            std::to_string(a_) + "," + std::to_string(a_));
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{});

  // A refresh's or a load's result for the gone subscription (it was on its way) writes nothing.
  EXPECT_EQ(RecordFetchedEpisodes(b_, Eps({"z", "y", "x"})), -1);
  std::vector<PodcastEpisode> loaded = Eps({"x", "z"});
  NoteEpisodesLoaded(b_, &loaded);
  NoteEpisodesLoaded(-1, &loaded);  // no current subscription (a preview)
  EXPECT_EQ(Titles(loaded), (Texts{"x", "z"}));
  EXPECT_EQ(testsupport::One(db(), "SELECT count(*) FROM podcast_episodes;"), "2");
}

TEST_F(EpisodeStoreTest, WithoutADatabaseEverythingIsAQuietFailure) {
  Library().Close();
  EXPECT_EQ(RecordFetchedEpisodes(a_, Eps({"e1"})), -1);
  EXPECT_EQ(TakeNewEpisodeAnnouncements(), Texts{});
  std::vector<PodcastEpisode> loaded = Eps({"e2", "e1"});
  NoteEpisodesLoaded(a_, &loaded);
  EXPECT_EQ(Titles(loaded), (Texts{"e2", "e1"}));
  EXPECT_EQ(NewEpisodeCount(a_), 0);
  EXPECT_EQ(EpisodeProgressMark(Ep("e1").audio_url), "");
  NotePlaybackItemEvent({playback::ItemEvent::Kind::PlayedToEnd, Ep("e1").audio_url, 60, 60});
}

TEST_F(EpisodeStoreTest, MarksTellFinishedAndPartlyHeardEpisodes) {
  using Kind = playback::ItemEvent::Kind;
  RecordFetchedEpisodes(a_, {Ep("long", "", 3600), Ep("unknown-length"), Ep("ended"),
                             Ep("cut", "", 1200), Ep("never")});
  const std::string url_long = Ep("long").audio_url, url_unknown = Ep("unknown-length").audio_url,
                    url_ended = Ep("ended").audio_url, url_cut = Ep("cut").audio_url;
  playback::SavePosition(url_long, 600.5);  // 49.5 minutes left: said as 50
  playback::SavePosition(url_unknown, 120);
  playback::SavePosition(url_cut, 500);
  NotePlaybackItemEvent({Kind::PlayedToEnd, url_ended, 1799.9, 1800});
  // An end far short of the length: the connection was cut, or the end came late for an item
  // that has been replaced since. Not finished.
  NotePlaybackItemEvent({Kind::PlayedToEnd, url_cut, 500, 1200});

  const struct {
    std::string url;
    std::string mark;
  } cases[] = {
      {url_long, " (partly heard, 50 min left)"},
      {url_unknown, " (partly heard)"},
      {url_ended, " (finished)"},
      {url_cut, " (partly heard, 12 min left)"},
      {Ep("never").audio_url, ""},
      {"https://not.an.episode/x.mp3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EpisodeProgressMark(c.url), c.mark) << c.url;

  // Position memory forgets the end (the list stops at 0 after the last item): still finished.
  playback::SavePosition(url_ended, 0);
  EXPECT_EQ(EpisodeProgressMark(url_ended), " (finished)");
  // Started again and left half-way: partly heard until it ends again.
  NotePlaybackItemEvent({Kind::Started, url_ended});
  playback::SavePosition(url_ended, 900);
  EXPECT_EQ(EpisodeProgressMark(url_ended), " (partly heard)");
  NotePlaybackItemEvent({Kind::PlayedToEnd, url_ended, 0, 0});  // length unknown: trusted
  EXPECT_EQ(EpisodeProgressMark(url_ended), " (finished)");

  // Local files are never episodes: nothing is looked up for them.
  NotePlaybackItemEvent({Kind::PlayedToEnd, "/music/long.mp3", 10, 10});
  EXPECT_EQ(testsupport::One(db(), "SELECT count(*) FROM podcast_episodes WHERE finished <> 0;"),
            "1");
}

}  // namespace
}  // namespace podcasts

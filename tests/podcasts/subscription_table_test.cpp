// The podcast subscriptions' table group on a real database file: the user's order, the
// records, and one subscription per feed address.
#include <gtest/gtest.h>

#include "library_test_db.h"
#include "subscription_table.h"

using testsupport::g_now;

namespace podcasts {
namespace {

// The fixture registers only the subscription table group on its database file.
class SubscriptionTableTest : public testsupport::LibraryDbTest {
 protected:
  SubscriptionTableTest() : LibraryDbTest({SubscriptionTableGroup()}) {}
};

TEST_F(SubscriptionTableTest, SubscriptionsKeepTheUsersOrder) {
  ASSERT_TRUE(OpenDb());
  // The shared helper takes four callables (add by name, list as name and sort_order, save a given
  // order, reset the order) and checks the stored order through them.
  testsupport::ExpectUserOrderKept({
      [](const std::string& n) {
        // The address is derived from the name so each added subscription has its own feed
        // address; a repeated address would be refused.
        return AddPodcastSubscription(n, "http://127.0.0.1/" + n + ".xml", "");
      },
      [] {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& s : ListPodcastSubscriptions()) out.emplace_back(s.name, s.sort_order);
        return out;
      },
      [](const std::vector<std::string>& names) {
        auto all = ListPodcastSubscriptions();
        std::vector<PodcastSubscription> ordered;
        // Rebuilds the full records in the requested name order, because saving takes
        // subscriptions, not names.
        for (const auto& n : names)
          for (const auto& s : all)
            if (s.name == n) ordered.push_back(s);
        return SavePodcastSubscriptionOrder(ordered);
      },
      [] { return ResetPodcastSubscriptionOrder(); },
  });
}

TEST_F(SubscriptionTableTest, SubscriptionRecords) {
  ASSERT_TRUE(OpenDb());
  const int sub = AddPodcastSubscription("Pod", "http://127.0.0.1/feed.xml", "img");
  ASSERT_GT(sub, 0);
  // A second subscription to the same feed address is refused with -1 even under a different name.
  EXPECT_EQ(AddPodcastSubscription("Pod again", "http://127.0.0.1/feed.xml", ""), -1);
  // Advances the test clock by one hour, so the touch stamps 1700003600: the fixture's starting
  // 1700000000 plus 3600.
  g_now += 3600;
  EXPECT_TRUE(TouchPodcastSubscription(sub));
  auto subs = ListPodcastSubscriptions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].name, "Pod");
  EXPECT_EQ(subs[0].feed_url, "http://127.0.0.1/feed.xml");
  EXPECT_EQ(subs[0].image_url, "img");
  EXPECT_EQ(subs[0].last_updated, 1700003600);
  EXPECT_TRUE(DeletePodcastSubscription(sub));
  // Once deleted the address can be subscribed again.
  EXPECT_GT(AddPodcastSubscription("Pod", "http://127.0.0.1/feed.xml", ""), sub);
}

}  // namespace
}  // namespace podcasts

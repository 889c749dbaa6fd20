// The podcast subscriptions' table group: the podcast_subscriptions table, its statements and
// the user's order.
#include "subscription_table.h"

#include "library_db_statement.h"

namespace podcasts {

namespace {

// Executed exactly as written: existing files hold this layout.
constexpr const char* kCreatePodcastSubscriptions =
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
    "name TEXT NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER "
    "NOT NULL);";
constexpr const char* kAddSortOrder =
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;";

constexpr const char* kAddSubscription =
    "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "
    "VALUES (?, ?, ?, ?, (SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 "
    "END FROM podcast_subscriptions));";
constexpr const char* kDeleteSubscription = "DELETE FROM podcast_subscriptions WHERE id = ?;";
constexpr const char* kTouchSubscription =
    "UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;";
constexpr const char* kListSubscriptions =
    "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions "
    "ORDER BY sort_order ASC, name COLLATE NOCASE ASC;";
constexpr const char* kOrderSubscription =
    "UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;";
constexpr const char* kResetSubscriptionOrder = "UPDATE podcast_subscriptions SET sort_order = 0;";

}  // namespace

librarydb::TableGroup SubscriptionTableGroup() {
  return {"podcast subscriptions", {kCreatePodcastSubscriptions}, {kAddSortOrder}};
}

int AddPodcastSubscription(const std::string& name, const std::string& feed_url,
                           const std::string& image_url) {
  librarydb::Statement st(Library(), kAddSubscription);
  if (!st.ok()) return -1;
  st.Bind(1, name).Bind(2, feed_url).Bind(3, image_url).Bind(4, Library().Now());
  // A feed URL already subscribed violates the UNIQUE constraint and ends here.
  if (!st.Run()) return -1;
  return static_cast<int>(Library().LastInsertId());
}

bool DeletePodcastSubscription(int id) {
  librarydb::Statement st(Library(), kDeleteSubscription);
  return st.ok() && st.Bind(1, id).Run();
}

bool TouchPodcastSubscription(int id) {
  librarydb::Statement st(Library(), kTouchSubscription);
  return st.ok() && st.Bind(1, Library().Now()).Bind(2, id).Run();
}

std::vector<PodcastSubscription> ListPodcastSubscriptions() {
  librarydb::Statement st(Library(), kListSubscriptions);
  if (!st.ok()) return {};
  return librarydb::ReadAll<PodcastSubscription>(st, [](const librarydb::Statement& s) {
    return PodcastSubscription{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int64(4), s.Int(5)};
  });
}

bool SavePodcastSubscriptionOrder(const std::vector<PodcastSubscription>& list) {
  // One row at a time with the same statement, no transaction: an entry that cannot be written
  // keeps its old place, the others still move.
  librarydb::Statement st(Library(), kOrderSubscription);
  if (!st.ok()) return false;
  int position = 1;
  for (const PodcastSubscription& s : list) {
    st.Bind(1, position++).Bind(2, s.id).Step();
    st.Reset();
  }
  return true;
}

bool ResetPodcastSubscriptionOrder() {
  librarydb::Statement st(Library(), kResetSubscriptionOrder);
  return st.ok() && st.Run();
}

}  // namespace podcasts

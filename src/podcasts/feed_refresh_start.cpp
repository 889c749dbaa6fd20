// Automatic refresh with the program's feed reader. Kept apart from the rounds so that the
// rounds' tests, which bring their own reader, need nothing of the network's feed reading.
#include "feed_refresh.h"

namespace podcasts {

void StartAutoRefresh() {
  StartAutoRefreshWith(
      [](const std::string& url, std::vector<PodcastEpisode>* episodes,
         const net::CancelToken& cancel) {
        std::string title;  // a refresh keeps the name the user subscribed under
        return FetchFeed(url, "", "", &title, episodes, nullptr, &cancel);
      },
      kFirstRefreshDelay);
}

}  // namespace podcasts

// What the Podcasts dialog does with episodes, downloads and subscriptions.
#include "podcast_actions.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "chapters.h"
#include "download_manager.h"
#include "list_moves.h"
#include "playlist.h"
#include "podcast_settings.h"
#include "tr.h"

namespace podcasts {

namespace {

// Formats a translated pattern with one number into 256 bytes; snprintf cuts a longer text short
// instead of overflowing. The translation must keep exactly one %d, and the two-number overload
// two.
std::string CountText(const char* key, int count) {
  char text[256];
  std::snprintf(text, sizeof text, Tr(key).c_str(), count);
  return text;
}

std::string CountText(const char* key, int first, int second) {
  char text[256];
  std::snprintf(text, sizeof text, Tr(key).c_str(), first, second);
  return text;
}

}  // namespace

std::string PlayEpisodes(const std::vector<std::string>& urls,
                         std::vector<tags::Chapter> chapters) {
  if (urls.empty()) return {};
  // The playlist is replaced first, so PlayItem(0, true) opens the first of `urls`.
  playback::ReplacePlaylist(urls);
  // Set before the open, so the open keeps them instead of reading the file's own.
  if (!chapters.empty()) playback::SetExternalChapters(std::move(chapters));
  playback::PlayItem(0, true);
  // Three addresses give "Playing 3 episodes"; one gives "Playing".
  if (urls.size() >= 2) return CountText("Playing %d episodes", static_cast<int>(urls.size()));
  return Tr("Playing");
}

std::string DownloadEpisodes(const std::vector<PodcastEpisode>& chosen, bool all,
                             const PodcastSubscription* current) {
  if (chosen.empty()) return Tr(all ? "No episodes loaded" : "No episode selected");
  const PodcastSettings& settings = Settings();
  if (settings.DownloadsPath.empty()) return Tr("Please set a downloads folder in Options");
  const std::string folder = DownloadFolder(settings.DownloadsPath, settings.OrganizeByFeed,
                                            current ? &current->name : nullptr);
  // The feed's own folder is made here; a failure shows when the downloads themselves fail.
  std::error_code ignored;
  std::filesystem::create_directory(folder, ignored);
  // The test tells PlanDownloads which target paths already exist; a path whose check fails counts
  // as absent, since exists with an error_code returns false then.
  const DownloadPlan plan = PlanDownloads(chosen, folder, [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  });
  const int count = static_cast<int>(plan.requests.size());
  // "Already downloaded" is said only for a selection whose every episode was skipped; with `all`
  // the same case says "No episodes to download".
  if (count == 0) {
    return Tr(!all && plan.skipped > 0 ? "All selected episodes already downloaded"
                                       : "No episodes to download");
  }
  // One selected episode goes through Enqueue; with `all`, even a single episode goes through
  // EnqueueBatch.
  if (!all && count == 1) {
    const DownloadRequest& r = plan.requests.front();
    Enqueue(r.audio_url, r.path, r.title);
    return Tr("Downloading");
  }
  EnqueueBatch(plan.requests);
  // Example: 5 requests and 2 existing files say "Downloading 5 episodes, 2 skipped".
  if (plan.skipped == 0) return CountText("Downloading %d episodes", count);
  return CountText("Downloading %d episodes, %d skipped", count, plan.skipped);
}

std::optional<std::string> MoveSubscription(std::vector<PodcastSubscription>& list, int index,
                                            int delta) {
  return ui::MoveListEntry(list, index, delta, SavePodcastSubscriptionOrder);
}

int Subscribe(const std::string& name, const std::string& feed_url) {
  return AddPodcastSubscription(name, feed_url, "");
}

std::string SubscribeImported(const std::vector<OpmlFeed>& feeds) {
  int imported = 0;
  int skipped = 0;
  for (const OpmlFeed& feed : feeds) {
    const std::string name = feed.title.empty() ? Tr("Unknown Podcast") : feed.title;
    // Subscribe gives -1 for an address already subscribed, counted as skipped: 3 feeds with 1
    // known say "Imported 2 feeds, 1 skipped".
    if (Subscribe(name, feed.xml_url) >= 0) {
      ++imported;
    } else {
      ++skipped;
    }
  }
  if (skipped == 0) return CountText("Imported %d feeds", imported);
  return CountText("Imported %d feeds, %d skipped", imported, skipped);
}

std::vector<PodcastSearchResult> SearchItunes(const std::string& host, const std::string& term,
                                              const net::CancelToken* cancel) {
  const std::string body = net::HttpGetReported(ItunesSearchUrl(host, term), nullptr, cancel);
  // A cancelled search gives nothing even when a body arrived.
  if (body.empty() || (cancel && cancel->Cancelled())) return {};
  return ParseItunesSearch(body);
}

void ImportTitles(std::vector<OpmlFeed>& feeds, const net::CancelToken* cancel) {
  for (OpmlFeed& feed : feeds) {
    // Checked before each fetch, so after a cancel the remaining untitled feeds keep empty titles.
    if (cancel && cancel->Cancelled()) return;
    if (!feed.title.empty()) continue;
    std::string title;
    std::vector<PodcastEpisode> episodes;
    // The episodes are discarded; a failed fetch leaves the title empty.
    if (FetchFeed(feed.xml_url, "", "", &title, &episodes, nullptr, cancel)) feed.title = title;
  }
}

}  // namespace podcasts

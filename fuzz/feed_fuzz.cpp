// Fuzzes the feed reader: a feed's text read into its title and episodes, raw and as the
// network layer hands it over (valid UTF-8), then each episode's description cleaned, its list
// line, its file extension and a download plan. Nothing crashes or hangs; a kept episode has a
// title and an address; valid text in gives valid text out; the description box never gets
// three line breaks in a row nor a line feed without its carriage return; planned file names
// stay in their folder and within a file name's length.
#include <cstdint>
#include <string>

#include "episode_texts.h"
#include "feed_reader.h"
#include "fuzz_check.h"

namespace {

void CheckDescription(const std::string& clean) {
  FUZZ_CHECK(clean.find("\r\n\r\n\r\n") == std::string::npos);
  for (std::size_t at = clean.find('\n'); at != std::string::npos; at = clean.find('\n', at + 1))
    FUZZ_CHECK(at > 0 && clean[at - 1] == '\r');
}

void CheckFeed(const podcasts::ParsedFeed& feed, bool valid_text) {
  FUZZ_CHECK(static_cast<int>(feed.episodes.size()) <= feed.item_count);
  FUZZ_CHECK(feed.has_title || feed.title.empty());
  if (valid_text) FUZZ_CHECK(fuzz::IsValidUtf8(feed.title));
  for (const podcasts::PodcastEpisode& e : feed.episodes) {
    FUZZ_CHECK(!e.title.empty() && !e.audio_url.empty());
    FUZZ_CHECK(e.duration >= 0);
    const std::string clean = podcasts::CleanDescription(e.description);
    CheckDescription(clean);
    const std::string line = podcasts::EpisodeLine(e);
    FUZZ_CHECK(line.rfind(e.title, 0) == 0);
    const std::string extension = podcasts::UrlFileExtension(e.audio_url);
    FUZZ_CHECK(!extension.empty() && extension[0] == '.' &&
               extension.find('/') == std::string::npos);
    if (valid_text) {
      for (const std::string* s : {&e.title, &e.description, &e.audio_url, &e.pub_date, &e.guid,
                                   &e.chapters_url, &clean, &line})
        FUZZ_CHECK(fuzz::IsValidUtf8(*s));
    }
  }
  const podcasts::DownloadPlan plan =
      podcasts::PlanDownloads(feed.episodes, "/dl/", [](const std::string&) { return false; });
  FUZZ_CHECK(plan.requests.size() + plan.skipped == feed.episodes.size());
  for (const podcasts::DownloadRequest& r : plan.requests) {
    const std::string name = r.path.substr(4);
    FUZZ_CHECK(r.path.rfind("/dl/", 0) == 0 && !name.empty() && name.size() <= 255);
    FUZZ_CHECK(name.find('/') == std::string::npos && name != "." && name != "..");
    if (valid_text) FUZZ_CHECK(fuzz::IsValidUtf8(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  CheckFeed(podcasts::ParseFeed(raw), false);
  CheckFeed(podcasts::ParseFeed(text::ToValidUtf8(raw)), true);
  // The input as a description of its own, and as a tag's content.
  const std::string text = text::ToValidUtf8(raw);
  const std::string clean = podcasts::CleanDescription(text);
  CheckDescription(clean);
  FUZZ_CHECK(fuzz::IsValidUtf8(clean));
  FUZZ_CHECK(fuzz::IsValidUtf8(podcasts::GetTagText("<title>" + text + "</title>", "title")));
  return 0;
}

// Fuzzes the OPML reader: every feed found has an address and valid UTF-8 text whatever came in,
// and the feeds found, written as an export and read back, come back exactly.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "opml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::vector<podcasts::OpmlFeed> feeds = podcasts::ParseOpml(raw);
  std::vector<podcasts::PodcastSubscription> subs;
  for (const podcasts::OpmlFeed& f : feeds) {
    FUZZ_CHECK(!f.xml_url.empty());
    FUZZ_CHECK(fuzz::IsValidUtf8(f.title) && fuzz::IsValidUtf8(f.xml_url));
    podcasts::PodcastSubscription s;
    s.name = f.title;
    s.feed_url = f.xml_url;
    subs.push_back(s);
  }
  FUZZ_CHECK(podcasts::ParseOpml(podcasts::WriteOpml(subs)) == feeds);
  return 0;
}

// Fuzzes the podcast JSON readers: chapter files (the brace walk) and iTunes search answers
// (JSON, and the text scan of a broken one). Nothing crashes or hangs; every chapter starts at
// a finite time not before 0; every search result has a name and a feed address; valid text in
// gives valid text out.
#include <cmath>
#include <cstdint>
#include <string>

#include "episode_texts.h"
#include "feed_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const bool valid = fuzz::IsValidUtf8(raw);
  for (const tags::Chapter& c : podcasts::ParseChapters(raw)) {
    FUZZ_CHECK(std::isfinite(c.start) && c.start >= 0);
    if (valid) FUZZ_CHECK(fuzz::IsValidUtf8(c.title));
  }
  for (const podcasts::PodcastSearchResult& r : podcasts::ParseItunesSearch(raw)) {
    FUZZ_CHECK(!r.name.empty() && !r.feed_url.empty() && r.image_url.empty());
    FUZZ_CHECK(podcasts::SearchResultLine(r).rfind(r.name, 0) == 0);
    if (valid) {
      for (const std::string* s : {&r.name, &r.feed_url, &r.artist})
        FUZZ_CHECK(fuzz::IsValidUtf8(*s));
    }
  }
  return 0;
}

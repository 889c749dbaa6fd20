// Fuzzes the stream-playlist readers a station's address may lead to (PLS and M3U bodies from
// the network) and the playlist-address test. Every address comes from the body as received:
// one line, no spaces around it, an address with a scheme; every entry has a title.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "stream_playlists.h"

namespace {

bool HasScheme(const std::string& url) {
  return url.rfind("http", 0) == 0 || url.find("://") != std::string::npos;
}

void CheckAddress(std::string_view body, const std::string& url) {
  FUZZ_CHECK(!url.empty() && fuzz::Contains(body, url));
  FUZZ_CHECK(url.find_first_of("\r\n") == std::string::npos);
  FUZZ_CHECK(url.front() != ' ' && url.front() != '\t' && url.back() != ' ' && url.back() != '\t');
  FUZZ_CHECK(HasScheme(url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string first = radio::ExtractStreamUrl(body);
  if (!first.empty()) CheckAddress(body, first);
  for (const radio::StreamChoice& c : radio::ParsePlaylistEntries(body)) {
    CheckAddress(body, c.url);
    FUZZ_CHECK(!c.title.empty() && c.title.find('\n') == std::string::npos);
    radio::IsPlaylistUrl(c.url);
  }
  radio::IsPlaylistUrl(body);
  return 0;
}

// Fuzzes the station directories' answer readers: RadioBrowser's stations and countries and
// iHeartRadio's stations and streams (JSON), TuneIn's outlines (OPML, and the text scan of a
// broken one). Nothing throws; every result has what its directory needs (a name and an address,
// or an id); every text out is valid UTF-8, whatever came in.
#include <cstdint>
#include <string>

#include "directory_answers.h"
#include "fuzz_check.h"

namespace {

void CheckResults(const std::vector<radio::StationResult>& results, radio::DirectorySource source) {
  for (const radio::StationResult& r : results) {
    FUZZ_CHECK(r.source == source && !r.name.empty());
    if (source == radio::DirectorySource::IHeart)
      FUZZ_CHECK(!r.station_id.empty() && r.url.empty());
    else
      FUZZ_CHECK(!r.url.empty() && r.station_id.empty());
    for (const std::string* s : {&r.name, &r.url, &r.station_id, &r.info, &r.codec})
      FUZZ_CHECK(fuzz::IsValidUtf8(*s));
    FUZZ_CHECK(radio::StationResultLine(r).rfind(r.name, 0) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  CheckResults(radio::ParseRadioBrowserStations(answer), radio::DirectorySource::RadioBrowser);
  CheckResults(radio::ParseTuneInOutlines(answer), radio::DirectorySource::TuneIn);
  CheckResults(radio::ParseIHeartStations(answer), radio::DirectorySource::IHeart);
  for (const std::string& c : radio::ParseRadioBrowserCountries(answer)) {
    FUZZ_CHECK(!c.empty());
    FUZZ_CHECK(fuzz::IsValidUtf8(c));
  }
  const auto streams = radio::ParseIHeartStreams(answer);
  FUZZ_CHECK(streams.size() <= 8);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    FUZZ_CHECK(!streams[i].url.empty() && !streams[i].title.empty());
    FUZZ_CHECK(fuzz::IsValidUtf8(streams[i].url));
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(streams[i].url != streams[j].url);
  }
  const std::string preferred = radio::IHeartPreferredStream(streams);
  FUZZ_CHECK(preferred.empty() || !streams.empty());
  return 0;
}

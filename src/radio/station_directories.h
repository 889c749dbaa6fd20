// The station directories of the radio dialog's Search tab: RadioBrowser (JSON), TuneIn (OPML)
// and iHeartRadio (JSON); their hosts come from the [Radio] settings (radio_settings.h). The
// searches and stream look-ups block (one to three requests) and belong on a worker; the
// results are plain data for the UI thread.
#pragma once

#include <string>
#include <vector>

#include "http_fetch.h"
#include "stream_playlists.h"

namespace radio {

enum class DirectorySource { RadioBrowser = 0, TuneIn = 1, IHeart = 2 };

// One search result.
struct StationResult {
  std::string name;
  std::string url;         // stream or playlist address; empty for iHeartRadio (looked up on use)
  std::string station_id;  // iHeartRadio's id; empty otherwise
  std::string info;        // RadioBrowser's country, TuneIn's subtext, iHeartRadio's "city, state"
  std::string codec;       // RadioBrowser's codec; not shown
  int bitrate = 0;         // kbit/s, 0 when not given
  DirectorySource source = DirectorySource::RadioBrowser;
  friend bool operator==(const StationResult&, const StationResult&) = default;
};

// Each empties `results`, then fills it; true when at least one station was found. A directory
// that cannot be reached or answers nonsense finds nothing.
bool SearchRadioBrowser(const std::string& term, const std::string& country,
                        std::vector<StationResult>& results, const net::CancelToken* cancel = nullptr);
bool SearchTuneIn(const std::string& term, std::vector<StationResult>& results,
                  const net::CancelToken* cancel = nullptr);
bool SearchIHeart(const std::string& term, std::vector<StationResult>& results,
                  const net::CancelToken* cancel = nullptr);
// The search of `source` (the country is RadioBrowser's only).
bool SearchDirectory(DirectorySource source, const std::string& term, const std::string& country,
                     std::vector<StationResult>& results, const net::CancelToken* cancel = nullptr);

// RadioBrowser's countries, largest station count first; empty when the request failed.
std::vector<std::string> FetchCountries(const net::CancelToken* cancel = nullptr);

// The list line of a result: "Name (Info) [128k]", the parts without a value left out.
std::string StationResultLine(const StationResult& result);

// One stream address for `result`, empty on failure.
std::string ResultStreamUrl(const StationResult& result, const net::CancelToken* cancel = nullptr);
// The streams `result` offers, for the choice popup.
std::vector<StreamChoice> ResultStreamChoices(const StationResult& result,
                                              const net::CancelToken* cancel = nullptr);

}  // namespace radio

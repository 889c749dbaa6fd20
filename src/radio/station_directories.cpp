// The directories' requests, the searches and the stream look-ups of a result (see
// station_directories.h); the answers are read in directory_answers.cpp.
#include "station_directories.h"

#include <utility>

#include "directory_answers.h"
#include "log.h"
#include "radio_settings.h"

namespace radio {
namespace {

// Sent with the iHeartRadio requests only; the RadioBrowser and TuneIn fetches pass an empty
// header string.
constexpr const char* kAcceptJson = "Accept: application/json\r\n";

// One request to a directory; a failure is logged with its cause (the caller finds nothing).
std::string Fetch(const std::string& url, const char* extra_headers, const net::CancelToken* cancel,
                  const char* what) {
  net::FetchReport report;
  std::string answer = net::HttpGetTextReported(url, extra_headers, &report, cancel);
  // A cancelled request returns empty before the report is read, so a cancel is never logged as a
  // failure.
  if (cancel && cancel->Cancelled()) return {};
  // Status 0 means no HTTP answer arrived, and the cause is then the report's error text. A status
  // of 400 or more replaces that text with the code, so a 404 logs "HTTP status 404".
  if (report.status == 0 || report.status >= 400 || !report.error_text.empty()) {
    std::string cause = report.error_text;
    if (report.status >= 400) cause = "HTTP status " + std::to_string(report.status);
    LogFailure("RADIO", what, std::string(what) + " " + url + ": " + cause);
  }
  // The body is returned as received even when a failure was logged, and the parser decides what
  // it holds.
  return answer;
}

// With an empty term and no country, the only filters are the limit of 100 and hiding broken
// stations.
std::string RadioBrowserSearchUrl(const std::string& term, const std::string& country) {
  std::string url =
      DirectoryHostsNow().radio_browser + "/json/stations/search?limit=100&hidebroken=true";
  if (!term.empty()) url += "&name=" + net::UrlEncode(term);
  if (!country.empty()) {
    url += "&country=" + net::UrlEncode(country);
    // With a country but no term, the country's stations come ordered by click count, reversed so
    // the most clicked come first. With a term, the directory's own order is kept.
    if (term.empty()) url += "&order=clickcount&reverse=true";
  }
  return url;
}

std::string IHeartStationUrl(const std::string& station_id) {
  // The station id is URL-encoded into the path, not the query.
  return DirectoryHostsNow().iheart + "/api/v2/content/liveStations/" + net::UrlEncode(station_id);
}

// A playlist address turned into its stream when that works; anything else as it is.
std::string ResolvedWhenPlaylist(std::string url, const net::CancelToken* cancel) {
  // An empty address or one without a playlist extension is passed through without any request.
  if (url.empty() || !IsPlaylistUrl(url)) return url;
  std::string stream = ResolveStreamUrl(url, cancel);
  // A playlist that cannot be resolved keeps its own address, so the caller still has something to
  // open.
  return stream.empty() ? url : stream;
}

}  // namespace

bool SearchRadioBrowser(const std::string& term, const std::string& country,
                        std::vector<StationResult>& results, const net::CancelToken* cancel) {
  results.clear();
  const std::string answer =
      Fetch(RadioBrowserSearchUrl(term, country), "", cancel, "RadioBrowser search");
  // After a cancel, Fetch returns empty, so the parser gets an empty text.
  results = ParseRadioBrowserStations(answer);
  return !results.empty();
}

bool SearchTuneIn(const std::string& term, std::vector<StationResult>& results,
                  const net::CancelToken* cancel) {
  results.clear();
  const std::string url =
      DirectoryHostsNow().tune_in + "/Search.ashx?query=" + net::UrlEncode(term);
  results = ParseTuneInOutlines(Fetch(url, "", cancel, "TuneIn search"));
  return !results.empty();
}

bool SearchIHeart(const std::string& term, std::vector<StationResult>& results,
                  const net::CancelToken* cancel) {
  results.clear();
  const std::string host = DirectoryHostsNow().iheart;
  const std::string encoded = net::UrlEncode(term);
  std::string answer =
      Fetch(host + "/api/v2/content/liveStations?countryCode=US&limit=20&q=" + encoded, kAcceptJson,
            cancel, "iHeartRadio search");
  // The v2 live-stations query is tried first. The v3 search-all query is sent only when that
  // answer is empty or has no hits, and never after a cancel. When it is sent, its answer replaces
  // the first one even if it is empty too.
  if ((answer.empty() || !IHeartAnswerHasHits(answer)) && !(cancel && cancel->Cancelled())) {
    answer = Fetch(host + "/api/v3/search/all?keywords=" + encoded + "&startIndex=0&maxRows=20",
                   kAcceptJson, cancel, "iHeartRadio search");
  }
  results = ParseIHeartStations(answer);
  return !results.empty();
}

bool SearchDirectory(DirectorySource source, const std::string& term, const std::string& country,
                     std::vector<StationResult>& results, const net::CancelToken* cancel) {
  switch (source) {
    case DirectorySource::RadioBrowser:
      return SearchRadioBrowser(term, country, results, cancel);
    case DirectorySource::TuneIn:
      return SearchTuneIn(term, results, cancel);
    case DirectorySource::IHeart:
      return SearchIHeart(term, results, cancel);
  }
  // Reached only for a value outside the three enumerators, for example one cast from an int; it
  // finds nothing.
  results.clear();
  return false;
}

std::vector<std::string> FetchCountries(const net::CancelToken* cancel) {
  const std::string url = DirectoryHostsNow().radio_browser +
                          "/json/countries?hidebroken=true&order=stationcount&reverse=true";
  return ParseRadioBrowserCountries(Fetch(url, "", cancel, "RadioBrowser countries"));
}

std::string StationResultLine(const StationResult& result) {
  std::string line = result.name;
  if (!result.info.empty()) line += " (" + result.info + ")";
  // For example, name "Jazz", empty info and bitrate 96 give "Jazz [96k]".
  if (result.bitrate > 0) line += " [" + std::to_string(result.bitrate) + "k]";
  return line;
}

std::string ResultStreamUrl(const StationResult& result, const net::CancelToken* cancel) {
  std::string url;
  switch (result.source) {
    case DirectorySource::RadioBrowser:
      // RadioBrowser's address is used as given; the playlist check below still applies to it.
      url = result.url;
      break;
    case DirectorySource::TuneIn:
      // This can take up to three fetches and may end on a playlist address that is still
      // unresolved.
      url = ResolveStreamUrl(result.url, cancel);
      break;
    case DirectorySource::IHeart:
      // Without an id no request is made.
      if (result.station_id.empty()) return {};
      url = IHeartPreferredStream(ParseIHeartStreams(
          Fetch(IHeartStationUrl(result.station_id), kAcceptJson, cancel, "iHeartRadio station")));
      break;
  }
  // Every branch ends here, so a playlist address that is left over gets one more resolve.
  // Examples are the last playlist of TuneIn's three fetches or the stream iHeartRadio prefers.
  return ResolvedWhenPlaylist(std::move(url), cancel);
}

std::vector<StreamChoice> ResultStreamChoices(const StationResult& result,
                                              const net::CancelToken* cancel) {
  std::vector<StreamChoice> choices;
  switch (result.source) {
    case DirectorySource::RadioBrowser:
      if (!result.url.empty()) choices.push_back({result.url, "Stream"});
      break;
    case DirectorySource::TuneIn:
      // These choices already exclude playlist addresses, so the loop below leaves them as they
      // are.
      choices = FetchPlaylistEntries(result.url, cancel);
      break;
    case DirectorySource::IHeart:
      if (result.station_id.empty()) break;
      choices = ParseIHeartStreams(
          Fetch(IHeartStationUrl(result.station_id), kAcceptJson, cancel, "iHeartRadio station"));
      break;
  }
  // Each choice that is still a playlist costs a request of its own. It keeps its address when
  // that request fails, and repeats are not removed afterwards.
  for (StreamChoice& c : choices) c.url = ResolvedWhenPlaylist(std::move(c.url), cancel);
  return choices;
}

}  // namespace radio

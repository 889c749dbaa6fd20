// The station directories' answers read into results: pure functions over the text of one
// answer, no network. A malformed answer gives nothing; nothing here throws.
//   JSON (RadioBrowser, iHeartRadio): parsed whole with escapes decoded; a text value is taken
//     only from a string, an integer from a number or from a string of digits.
//   OPML (TuneIn): parsed as XML; an answer that is not well-formed is scanned as text for
//     "<outline" elements, so a broken answer still gives what it can.
#pragma once

#include <string>
#include <vector>

#include "station_directories.h"
#include "stream_playlists.h"

namespace radio {

// RadioBrowser's station search: "name", "url_resolved" (else "url"), "country" as the info,
// "codec", "bitrate"; a station needs a name and an address.
std::vector<StationResult> ParseRadioBrowserStations(const std::string& answer);
// RadioBrowser's countries: every non-empty "name", in the answer's order.
std::vector<std::string> ParseRadioBrowserCountries(const std::string& answer);

// TuneIn's search: every outline of type "audio" with its "text" (name), "URL", "subtext"
// (info) and "bitrate"; an outline needs a name and an address.
std::vector<StationResult> ParseTuneInOutlines(const std::string& answer);

// Whether iHeartRadio's first search answered with a "hits" key (else the second is asked).
bool IHeartAnswerHasHits(const std::string& answer);
// iHeartRadio's stations: the array under "hits", else "stations"/"results", else "stations";
// in each, "name" (else "description"), "id", "city" and "state", "callLetters".
std::vector<StationResult> ParseIHeartStations(const std::string& answer);
// The streams of one iHeartRadio station (the object under its "streams" key), labelled, in the
// order of the label table, each address once.
std::vector<StreamChoice> ParseIHeartStreams(const std::string& answer);
// The address to play from those: the first of the Shoutcast, secure Shoutcast, PLS and HLS
// streams that is present; empty when none is.
std::string IHeartPreferredStream(const std::vector<StreamChoice>& streams);

}  // namespace radio

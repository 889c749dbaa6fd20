// CUE sheets: the track list a ripper or an audiobook tool writes beside one long audio file (or
// beside several). A pure parser over the sheet's bytes, safe on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tags {

// Times in a sheet are "mm:ss:ff": minutes (any number of digits), seconds, and frames of which a
// second holds 75 (the sectors of an audio CD).
constexpr int kCueFramesPerSecond = 75;

// The frames "mm:ss:ff" stands for; nothing when it is not such a time (seconds 60 or more,
// frames 75 or more, signs, missing fields).
std::optional<std::int64_t> ParseCueTime(std::string_view text);
inline double CueFramesToSeconds(std::int64_t frames) {
  return static_cast<double>(frames) / kCueFramesPerSecond;
}

struct CueTrack {
  int number = 0;          // TRACK nn as written
  std::string title;       // UTF-8, empty when the sheet gives none
  std::string performer;
  int file = 0;            // index into CueSheet::files: the file its INDEX 01 lies in
  std::int64_t start = 0;  // INDEX 01 in frames from the start of that file
};

struct CueSheet {
  std::string title;       // the album's
  std::string performer;
  std::vector<std::string> files;  // FILE names as written (UTF-8), in order
  std::vector<CueTrack> tracks;    // tracks with an INDEX 01, in sheet order, starts ascending per file

  // Where track `i` ends, in frames of its file: the next track's INDEX 01 when that lies in the
  // same file (a pre-gap, INDEX 00, is heard at the end of the track before it, as a CD player
  // plays it), else -1: the track runs to the end of its file.
  std::int64_t EndOf(std::size_t i) const;
};

// Reads a sheet: UTF-8 with or without a byte-order mark, UTF-16 with one, else Windows-1252.
// Commands are read without regard to case; REM lines and unknown commands are skipped, as are
// lines longer than 4 KiB. Values may be quoted or not (an unquoted FILE name is everything
// before the file type). A track without INDEX 01, or starting before the track before it in
// the same file, is left out. At most 999 tracks are kept.
CueSheet ParseCueSheet(std::string_view bytes);

}  // namespace tags

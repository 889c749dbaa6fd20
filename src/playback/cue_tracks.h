// The tracks of CUE sheets as playlist entries. An entry "<sheet path>#<track number>" names one
// track of a sheet; it plays as a range of the sheet's audio file. Sheets are read from disk
// when first asked for and kept while their file is unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chapter_tags.h"

namespace playback {

// True when the extension, without regard to case, is ".cue".
bool IsCueSheet(std::string_view path);

// The entry naming track `number` of `sheet`, and back: the sheet and number of an entry of that
// form (the part before the last '#' ends ".cue", a number 1..999 follows), else nothing.
std::string CueEntry(const std::string& sheet, int number);
struct CueEntryName {
  std::string sheet;
  int number = 0;
};
std::optional<CueEntryName> ParseCueEntry(std::string_view entry);

// One track of a sheet, ready to play. Its audio file is the FILE line's name beside the sheet
// (a Windows path by its last part); else a file of that name with another supported extension
// (rippers write the name of the WAVE file they made before encoding it); else, for a sheet of
// one file, the sheet's own name with a supported extension.
struct CueTrackInfo {
  std::string audio_path;  // empty when none was found
  std::string file_name;   // the FILE line's name, as the sheet gives it
  double start = 0;        // seconds in the audio file
  double end = -1;         // seconds; -1: to the end of the file
  int number = 0;
  std::string title;       // empty when the sheet gives none
  std::string performer;   // the track's, else the album's
  std::string album;
};
// The track an entry names; nothing when the entry is not of that form, the sheet cannot be
// read or holds no such track.
std::optional<CueTrackInfo> LookUpCueTrack(std::string_view entry);

// The entries of every track of a sheet, in order; empty when it cannot be read or has none.
std::vector<std::string> CueSheetEntries(const std::string& sheet);

// The audio file a sheet describes when it names exactly one (the whole of a ripped CD or an
// audiobook in one file), found as for CueTrackInfo; empty otherwise.
std::string CueSheetSingleFile(const std::string& sheet);

// The chapters a sheet beside `audio_path` gives it: the sheet of the same name with ".cue" (or
// the file's full name with ".cue" added), when it describes that file alone; one chapter per
// track, titled by its title or "Track n". Empty when there is no such sheet.
std::vector<tags::Chapter> SidecarCueChapters(const std::string& audio_path);

// What users are told an entry is: "performer - title" of its track, the title alone, or the
// sheet's file name and the track number when the sheet gives no title. Nothing for an entry
// that does not name a track of a sheet.
std::optional<std::string> CueTrackDisplayName(std::string_view entry);

}  // namespace playback

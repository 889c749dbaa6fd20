// Moving by the seek units: the settings switch on units of 1 second to 1 hour and of 1, 5 or 10
// tracks; chapters are a unit while the media has chapters. UI thread only.
#pragma once

namespace playback {

// The seek units: 0..11 from the settings' table, 12 = chapters. The seek commands (and Home)
// say "Not available for live streams" on a live stream.
void SeekBackward();
void SeekForward();
void SeekToBeginning();
void CycleSeekUnit(int direction);
void SpeakSeekUnit();
// Chapter navigation with its announcements ("Chapter 2: Title"); false when nothing was done.
bool NextChapter();
bool PreviousChapter();
// The label of unit `index` ("5 seconds", "1 chapter", ...), untranslated.
const char* SeekUnitLabel(int index);

}  // namespace playback

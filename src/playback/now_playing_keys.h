// The number keys 0..9 (spoken) and the Tag dialog (shown): one row per key says its caption, how
// its value is found and how it is spoken and shown. UI thread only.
#pragma once

#include <string>

namespace playback {

// The spoken text of number key `key` (0..9; 1 title, 2 artist, ... 9 duration, 0 file name).
std::string TrackInfoText(int key);
// Speaks it with interruption.
void SpeakTrackInfo(int key);
// The title key 1 finds for what is loaded: the stream title, else "artist - title", else the
// title; empty when none is known (key 1 then says "No title") or nothing is loaded.
std::string FoundTrackTitle();
// The speak commands 260..269 (key = command - 260) and 214 (as key 1); false for other ids.
bool HandleSpeakInfoCommand(int command);

// The Tag dialog's caption for `key` ("Title" ... "Filename", untranslated) and its value text.
std::string TagFieldCaption(int key);
std::string TagFieldValue(int key);

// Seconds as the duration sentence of key 9 ("Duration: 1 hours, 2 minutes, 5 seconds").
std::string DurationText(double seconds);

}  // namespace playback

// The texts of the main window's status line (time, volume, state) and of its title, rebuilt
// from the player state and the playlist at every call. No window system: the window sets them.
// UI thread only.
#pragma once

#include <optional>
#include <string>

namespace app {

struct StatusLine {
  std::string time;    // "1:05 / 3:20"; "--:-- / --:--" without an active stream of known length
  std::string volume;  // "Vol: 100%": the volume setting in percent, rounded half up
  std::string state;   // "Playing | 128 kbps"; empty without an output stream
};

// The three texts, or nullopt while an open is in progress or the playlist is starting an
// item: the status line is then left as it is.
std::optional<StatusLine> StatusLineTexts();

// The bitrate the status line shows, in kbit/s: the information channel's, else the one read
// at open, else the stream's "icy-br" header; 0 when none is known.
int StatusBitrate();

// "Sonderlane", followed, when ShowTitleInWindow is on and the playlist has a current entry,
// by " - " and the title key 1 finds, else the entry's file name (a URL whole).
std::string WindowTitleText();

}  // namespace app

// The number keys 0..9 and the Tag dialog. One table row per key holds the dialog's caption, the
// lookup that finds the value, and the texts said or shown when nothing is found; keys 8 and 9
// speak and show different measures and bring their own text functions.
#include "now_playing_keys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "cue_tracks.h"
#include "now_playing_lookups.h"
#include "now_playing_stream_titles.h"
#include "player.h"
#include "playlist_state.h"
#include "speech.h"
#include "tempo.h"
#include "tr.h"
#include "transport.h"

namespace playback {

namespace {

constexpr audio::DWORD kSample8Bits = 1;  // the 8-bit sample flag of ChannelInfo

bool HasOutput() { return Player().output != 0; }

bool CurrentEntry(std::string* entry) {
  const Playlist& pl = ThePlaylist();
  if (!pl.HasCurrent()) return false;
  *entry = pl.entries[pl.current];
  return true;
}

std::string Format(const std::string& format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
  return buffer;
}

// ---- How values are found ----------------------------------------------------------------------

// A key's value with the words spoken before it.
struct Found {
  bool found = false;
  std::string value;
  const char* label = "";  // through Tr; "" for none
};
Found Value(std::string value, const char* label) {
  bool found = !value.empty();
  return {found, std::move(value), label};
}

// The first non-empty ReadTag of `keys`, else `fallback` (an ID3v1 field).
std::string FirstTag(audio::HCHANNEL ch, std::initializer_list<const char*> keys,
                     const std::string& fallback) {
  for (const char* key : keys) {
    std::string v = ReadTag(ch, key);
    if (!v.empty()) return v;
  }
  return fallback;
}

// The track of a CUE sheet that plays: the sheet, not the file's tags, says what it is.
std::optional<CueTrackInfo> CurrentCueTrack() {
  std::string entry;
  return CurrentEntry(&entry) ? LookUpCueTrack(entry) : std::nullopt;
}

// The stream title, else "artist - title", else the title; empty when none is known.
std::string FoundTitle(audio::HCHANNEL ch) {
  std::string text = CurrentStreamTitle(ch);
  if (!text.empty()) return text;
  if (std::optional<CueTrackInfo> track = CurrentCueTrack(); track && !track->title.empty()) {
    return track->performer.empty() ? track->title : track->performer + " - " + track->title;
  }
  tags::Id3v1Fields v1 = ReadId3v1(ch);
  std::string title = FirstTag(ch, {"TITLE"}, v1.title);
  std::string artist = FirstTag(ch, {"ARTIST"}, v1.artist);
  if (!title.empty() && !artist.empty()) return artist + " - " + title;
  return title;
}

Found FindTitle(audio::HCHANNEL ch) { return Value(FoundTitle(ch), ""); }
Found FindArtist(audio::HCHANNEL ch) {
  if (std::optional<CueTrackInfo> track = CurrentCueTrack(); track && !track->performer.empty()) {
    return Value(track->performer, "Artist: ");
  }
  return Value(FirstTag(ch, {"ARTIST"}, ReadId3v1(ch).artist), "Artist: ");
}
// A radio station has no album: its name stands in.
Found FindAlbum(audio::HCHANNEL ch) {
  if (std::optional<CueTrackInfo> track = CurrentCueTrack(); track && !track->album.empty()) {
    return Value(track->album, "Album: ");
  }
  Found album = Value(FirstTag(ch, {"ALBUM"}, ReadId3v1(ch).album), "Album: ");
  return album.found ? album : Value(ReadHeader(ch, "icy-name"), "Station: ");
}
Found FindYear(audio::HCHANNEL ch) {
  return Value(FirstTag(ch, {"DATE", "YEAR"}, ReadId3v1(ch).year), "Year: ");
}
Found FindTrack(audio::HCHANNEL ch) {
  if (std::optional<CueTrackInfo> track = CurrentCueTrack()) {
    return Value(std::to_string(track->number), "Track: ");
  }
  const int track = ReadId3v1(ch).track;
  return Value(FirstTag(ch, {"TRACKNUMBER", "TRACK"}, track > 0 ? std::to_string(track) : ""),
               "Track: ");
}
Found FindGenre(audio::HCHANNEL ch) {
  return Value(FirstTag(ch, {"GENRE"}, ReadId3v1(ch).genre), "Genre: ");
}
Found FindComment(audio::HCHANNEL ch) {
  return Value(FirstTag(ch, {"COMMENT", "DESCRIPTION"}, ReadId3v1(ch).comment), "Comment: ");
}
// The current entry: an address as it is, a file by its name.
Found FindEntry(audio::HCHANNEL) {
  std::string entry;
  if (!CurrentEntry(&entry)) return {};
  if (IsUrl(entry)) return {true, entry, "URL: "};
  return {true, FileNameOf(entry), "Filename: "};
}

// ---- Keys 8 and 9 ------------------------------------------------------------------------------

std::string ChannelsWord(audio::DWORD chans, bool capital) {
  if (chans == 1) return Tr(capital ? "Mono" : "mono");
  if (chans == 2) return Tr(capital ? "Stereo" : "stereo");
  return Tr(capital ? "Multi-channel" : "multi-channel");
}

float TagBitrate(audio::HCHANNEL ch) {
  float value = 0;
  if (!ch || !audio::ChannelGetAttribute(ch, audio::ATTRIB_BITRATE, &value)) return 0;
  return std::isfinite(value) ? value : 0;
}

// Key 8 says the bitrate (a radio's announced one as a fallback), else the sample form.
std::string SpokenSampleForm(audio::HCHANNEL ch) {
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(Player().output, &info)) return Tr("Cannot get info");
  int bitrate = static_cast<int>(TagBitrate(ch));
  if (bitrate <= 0) bitrate = std::atoi(ReadHeader(ch, "icy-br").c_str());
  std::string chans = ChannelsWord(info.chans, false);
  if (bitrate > 0) return Format(Tr("%d kbps, %d Hz, %s"), bitrate, int(info.freq), chans.c_str());
  int bits = (info.flags & kSample8Bits) ? 8 : (info.flags & audio::SAMPLE_FLOAT) ? 32 : 16;
  return Format(Tr("%d-bit, %d Hz, %s"), bits, int(info.freq), chans.c_str());
}

// The Tag dialog shows the measured bitrate only.
std::string ShownBitrate(audio::HCHANNEL ch) {
  float bitrate = TagBitrate(ch);
  audio::ChannelInfo info;
  if (bitrate <= 0 || !audio::ChannelGetInfo(Player().output, &info)) return Tr("Unknown bitrate");
  return Format(Tr("%.0f kbps, %d Hz, %s"), double(bitrate), int(info.freq),
                ChannelsWord(info.chans, true).c_str());
}

std::string SpokenDuration(audio::HCHANNEL) {
  effects::TempoProcessor* tempo = effects::CurrentTempoProcessor();
  double length = tempo ? tempo->GetLengthSeconds() : 0;
  if (length > 0) return DurationText(length);
  std::string entry;
  if (CurrentEntry(&entry) && IsUrl(entry)) return Tr("Live stream");
  return Tr("Unknown duration");
}

// The dialog falls back on the channel's own length when no tempo processor runs.
std::string ShownDuration(audio::HCHANNEL ch) {
  effects::TempoProcessor* tempo = effects::CurrentTempoProcessor();
  double length = 0;
  if (tempo && tempo->IsActive()) {
    length = tempo->GetLengthSeconds();
  } else if (ch) {
    audio::QWORD bytes = audio::ChannelGetLength(ch, audio::POS_BYTE);
    if (bytes != audio::QWORD(-1)) length = audio::ChannelBytes2Seconds(ch, bytes);
  }
  return length > 0 ? FormatClock(length) : Tr("Unknown duration");
}

// ---- The table ---------------------------------------------------------------------------------

struct InfoKey {
  const char* caption;             // the Tag dialog's caption: English, never translated
  Found (*find)(audio::HCHANNEL);  // the value; spoken after its label, shown bare
  const char* none_spoken;         // said when nothing is found (through Tr)
  const char* none_shown;          // shown then (through Tr)
  // Keys 8 and 9: their own texts in place of the forms above.
  std::string (*spoken)(audio::HCHANNEL) = nullptr;
  std::string (*shown)(audio::HCHANNEL) = nullptr;
};

// Indexed by key: speak command 260 + key, Tag dialog command 270 + key.
const InfoKey kInfoKeys[10] = {
    {"Filename", FindEntry, "Nothing playing", "Nothing playing"},
    {"Title", FindTitle, "No title", "No title"},
    {"Artist", FindArtist, "No artist", "No artist"},
    {"Album", FindAlbum, "No album", "No album"},
    {"Year", FindYear, "No year", "No year"},
    {"Track", FindTrack, "No track number", "No track"},
    {"Genre", FindGenre, "No genre", "No genre"},
    {"Comment", FindComment, "No comment", "No comment"},
    {"Bitrate", nullptr, nullptr, nullptr, SpokenSampleForm, ShownBitrate},
    {"Duration", nullptr, nullptr, nullptr, SpokenDuration, ShownDuration},
};

const InfoKey* Row(int key) { return key >= 0 && key <= 9 ? &kInfoKeys[key] : nullptr; }

}  // namespace

std::string DurationText(double seconds) {
  long total = static_cast<long>(seconds);
  long h = total / 3600, m = (total / 60) % 60, s = total % 60;
  if (h >= 1)
    return Format(Tr("Duration: %d hours, %d minutes, %d seconds"), int(h), int(m), int(s));
  if (m > 0) return Format(Tr("Duration: %d minutes, %d seconds"), int(m), int(s));
  return Format(Tr("Duration: %d seconds"), int(s));
}

std::string TrackInfoText(int key) {
  if (!HasOutput()) return Tr("Nothing playing");
  const InfoKey* row = Row(key);
  if (!row) return {};
  if (row->spoken) return row->spoken(TagChannel());
  Found f = row->find(TagChannel());
  if (!f.found) return Tr(row->none_spoken);
  return *f.label ? Tr(f.label) + f.value : f.value;
}

std::string TagFieldValue(int key) {
  if (!HasOutput()) return Tr("Nothing playing");
  const InfoKey* row = Row(key);
  if (!row) return {};
  if (row->shown) return row->shown(TagChannel());
  Found f = row->find(TagChannel());
  return f.found ? f.value : Tr(row->none_shown);
}

std::string TagFieldCaption(int key) {
  const InfoKey* row = Row(key);
  return row ? row->caption : "";
}

std::string FoundTrackTitle() { return FoundTitle(TagChannel()); }

void SpeakTrackInfo(int key) {
  std::string text = TrackInfoText(key);
  if (!text.empty()) Speak(text, true);
}

bool HandleSpeakInfoCommand(int command) {
  if (command == 214) command = 261;  // "Speak Now Playing" says the title
  if (command < 260 || command > 269) return false;
  SpeakTrackInfo(command - 260);
  return true;
}

}  // namespace playback

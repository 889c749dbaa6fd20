// Tag lookups on the playing channel: which channel is read, a key's value across its tag blocks,
// its ID3v1 record and its ICY/HTTP headers. UI thread only.
#pragma once

#include <string>

#include "audio.h"
#include "id3v1.h"

namespace playback {

// The channel every lookup reads: the source as created when set, else the source stream,
// else the output stream (0 when nothing is loaded).
audio::HCHANNEL TagChannel();

// The value of `key` (TITLE, ARTIST, ALBUM, YEAR, DATE, TRACK, TRACKNUMBER, GENRE, COMMENT,
// DESCRIPTION, ...) from the channel's tag blocks, as UTF-8; empty when not found.
std::string ReadTag(audio::HCHANNEL channel, const std::string& key);

// The channel's ID3v1 record (present false when it has none).
tags::Id3v1Fields ReadId3v1(audio::HCHANNEL channel);

// The header `name` from the channel's ICY headers, else its HTTP headers.
std::string ReadHeader(audio::HCHANNEL channel, const std::string& name);

}  // namespace playback

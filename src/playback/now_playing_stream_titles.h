// Internet-radio stream titles: the StreamTitle of a Shoutcast metadata block, its split into
// artist and title, the channel's current title, and what happens when a new one arrives.
#pragma once

#include <string>

#include "audio.h"

struct StreamTitleParts {
  std::string artist, title;
};
// Splits a stream title into artist and title.
StreamTitleParts SplitStreamTitle(const std::string& text);
// The StreamTitle value of a Shoutcast metadata text (raw, not split); empty when absent.
std::string StreamTitleValue(const std::string& meta);
// The display form of a metadata text: "artist - title", the title, or the raw value.
std::string StreamTitleFromMeta(const std::string& meta);

// The channel's current stream title; empty without a metadata block.
std::string CurrentStreamTitle(audio::HCHANNEL channel);
// Handles a new stream title (the main window's stream-metadata message): song history, speech
// when track changes are announced, the window title. UI thread only.
void HandleStreamMetadata();

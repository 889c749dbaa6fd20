// Internet-radio stream titles on the playing channel: the current title, and what happens when a
// new one arrives.
#pragma once

#include <functional>
#include <string>

#include "audio.h"
#include "stream_title.h"

namespace playback {

// The parsers (tags/stream_title.h) under the names the program uses.
using tags::SplitStreamTitle;
using tags::StreamTitleFromMeta;
using tags::StreamTitleParts;
using tags::StreamTitleValue;

// The channel's current stream title; empty without a metadata block.
std::string CurrentStreamTitle(audio::HCHANNEL channel);
// Handles a new stream title (the main window's stream-metadata message): song history, speech
// when track changes are announced, the window title. UI thread only.
void HandleStreamMetadata();
// Told each new stream title; the application sets the song history here (it lies above
// playback). An empty function stops the telling.
void SetStreamTitleListener(std::function<void(const std::string&)> listener);

}  // namespace playback

// Now-playing information, the header the rest of the program includes: the tag lookups on the
// playing channel, stream titles, the number-key texts and the track announcement. Each part has
// its own file (now_playing_*.h); the byte parsers they use live in tags/. UI thread only.
#pragma once

#include "id3v1.h"
#include "id3v2_text.h"
#include "now_playing_keys.h"
#include "now_playing_lookups.h"
#include "now_playing_stream_titles.h"
#include "text_blocks.h"

namespace playback {

// The tag parsers under the names the program has always called them by.
using tags::FindHeader;
using tags::Id3v1Fields;
using tags::Id3v1GenreName;
using tags::Id3v2Frame;
using tags::ParseId3v1;

// Speaks the track that PlayItem has just started (when track changes are announced).
void AnnounceTrack();

}  // namespace playback

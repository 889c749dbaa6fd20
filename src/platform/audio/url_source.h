// Inside the audio layer: network streams (http:// and https://). A reader thread downloads
// through the network layer, removes ICY metadata, decodes with FFmpeg into a float FIFO of
// CONFIG_NET_BUFFER ms, and raises Metadata / DownloadComplete events. Read never blocks the
// mixing thread: with no decoded data it returns 0 frames, not ended (the channel is stalled).
// The stream first plays once CONFIG_NET_START_MS of audio are in; after running dry, once
// CONFIG_NET_PREBUF percent of the buffer is filled again. With CONFIG_NET_RECONNECT tries, a
// live stream whose connection ends or stalls (no data for CONFIG_NET_OPEN_TIMEOUT) is
// reconnected by the reader thread, with a growing pause between tries, and plays on from the
// same FIFO; Reconnect events tell of it.
#pragma once

#include <memory>
#include <string>

#include "cancel_token.h"
#include "source.h"

namespace audio::detail {

// Connects and reads until the audio format is known, then waits (at most the open time-out)
// until the stream holds what it first plays from, so that it sounds as soon as it is played.
// `flags` are StreamCreateURL's
// (STREAM_BLOCK: keep no whole-file copy; STREAM_STATUS: keep the status headers). Cancelling
// `cancel` (may be null) abandons the open; it is not used after this returns.
// Errors: ERROR_FILEOPEN (connection refused, HTTP error status), ERROR_NONET (host not found),
// ERROR_TIMEOUT, ERROR_SSL, ERROR_FILEFORM (not audio), ERROR_CODEC, ERROR_PROTOCOL (not http),
// ERROR_CANCEL.
// Tags: TAG_ICY (ICY response header lines), TAG_HTTP (HTTP response header lines), TAG_META
// (the last metadata block), plus what the decoder finds in the stream.
std::unique_ptr<Source> OpenUrlSource(const std::string& url, DWORD flags,
                                      std::shared_ptr<cancel::Token> cancel, int* error);

}  // namespace audio::detail

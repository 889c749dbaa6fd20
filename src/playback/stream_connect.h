// Connecting network streams off the UI thread: a worker connects and finds the stream's
// format; the opened stream (or why it did not open) comes back to the UI thread as data. One
// connection is pending at a time: starting another, or cancelling, abandons it, and its worker
// frees whatever it opened; it never plays. "Connecting" is spoken when it takes longer than a
// moment.
//
// Threads: every function here is for the UI thread. Each connection runs on a worker of its
// own, which hands its stream over only while the UI thread still wants it (see Job in the
// .cpp) and otherwise frees it itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "audio.h"

namespace playback {

// What a connection gave: the decoding stream (the receiver owns it) or the audio library's
// error code.
struct StreamConnection {
  audio::HSTREAM source = 0;
  int code = 0;
};

// How long a connection may take before "Connecting" is spoken.
constexpr std::chrono::milliseconds kConnectingAfter{500};

// Connects `url` on the calling thread: the stream as the player opens it (the block-wise
// download tried after a failure that was not the network's). Blocks: workers, and tests.
StreamConnection ConnectStream(const std::string& url,
                               std::shared_ptr<audio::CancelToken> cancel = nullptr);

// Starts connecting `url` on a worker, abandoning a connection still pending. `done` runs on
// the UI thread with the result once the connection ends, unless it was abandoned first.
void StartStreamConnect(const std::string& url, std::function<void(StreamConnection)> done);
// A connection is pending.
bool StreamConnectPending();
// Abandons the pending connection (its `done` never runs); false when none was pending.
bool CancelStreamConnect();
// Abandons every connection and waits for their workers (before the audio library stops).
void StopStreamConnects();

}  // namespace playback

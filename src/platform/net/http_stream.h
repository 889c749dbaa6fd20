// The network layer: a blocking HTTP(S) byte stream on libcurl for media streams, with the
// Shoutcast/Icecast (ICY) metadata removed from the audio bytes and handed over separately.
// No libcurl type leaves this layer.
//
// Threads: one HttpStream is used by one reader thread; Cancel() may be called from any thread
// and makes a blocked Read return promptly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cancel_token.h"

namespace net {

enum class HttpError {
  None,
  HostNotFound,       // name resolution failed
  ConnectFailed,      // refused, unreachable
  Timeout,            // no answer within the time-out
  Tls,                // TLS handshake or certificate failure
  HttpStatus,         // the server answered with a status >= 400
  UnsupportedScheme,  // not http:// or https://
  Transfer,           // the connection broke off
  Cancelled,
};

// A few words naming `error` for a log line ("connection failed").
const char* HttpErrorName(HttpError error);

struct HttpStreamOptions {
  std::string user_agent;
  int timeout_ms = 30000;      // connect time-out, and the longest a Read waits for bytes
  int answer_timeout_ms = 0;   // the longest Open (and a Seek) waits for the response headers;
                               // 0: timeout_ms
  bool request_icy = true;     // send "Icy-MetaData: 1"
  std::size_t buffer_bytes = 1 << 20;  // read-ahead kept in memory
  // Cancelling it cancels the stream (as Cancel() does), also while Open waits for the answer.
  // The stream stays attached to it for its whole life.
  std::shared_ptr<cancel::Token> cancel;
};

struct HttpResponse {
  int status = 0;              // 200, 206, ...; ICY servers' "ICY 200 OK" gives 200
  bool icy_protocol = false;   // the status line was "ICY ..."
  std::string status_line;
  std::string header_lines;    // every header line after the status line, "\n"-separated
  std::string content_type;
  std::int64_t content_length = -1;  // -1 when unknown
  int icy_metaint = 0;         // bytes of audio between metadata blocks, 0 = none
  std::string effective_url;   // after redirects
};

class HttpStream {
 public:
  // Connects, follows redirects, and returns once the response headers are in.
  // On failure returns null with *error set (and *response filled as far as known), and
  // *error_text (when given) saying why in libcurl's words or the server's status line.
  static std::unique_ptr<HttpStream> Open(const std::string& url, const HttpStreamOptions& opts,
                                          HttpResponse* response, HttpError* error,
                                          std::string* error_text = nullptr);
  virtual ~HttpStream() = default;

  // Audio bytes with metadata removed. Blocks up to the time-out; returns the count, 0 at the
  // end of the body, -1 on error (see LastError()).
  virtual int Read(std::uint8_t* buffer, int size) = 0;
  // Bytes of body available without blocking.
  virtual std::size_t Available() const = 0;
  // Reconnects with a Range request at `offset` (files only); false when the server refuses.
  virtual bool Seek(std::int64_t offset) = 0;
  virtual std::int64_t Position() const = 0;
  // Bytes of body received so far (including the range start), and whether the body is done.
  virtual std::int64_t Received() const = 0;
  virtual bool Finished() const = 0;
  virtual HttpError LastError() const = 0;
  // Why the last failed Read or Seek failed, for the log: libcurl's message ("Recv failure:
  // Connection reset by peer"), the server's status line, or what we saw ("no data for 5000 ms").
  virtual std::string LastErrorText() const = 0;
  virtual const HttpResponse& Response() const = 0;
  // Called on the download thread with each raw metadata block (e.g. "StreamTitle='x';"),
  // trailing NULs removed, when it differs from the previous one.
  virtual void SetMetadataCallback(std::function<void(const std::string&)> callback) = 0;
  // From now on a Read waits at most `ms` for bytes (the options' timeout_ms until then).
  virtual void SetReadTimeout(int ms) = 0;
  virtual void Cancel() = 0;
};

}  // namespace net

// URL streams: an HttpStream feeds the FFmpeg decoder on a reader thread, which fills a float
// FIFO the channel reads from without blocking; ICY headers and metadata become tag blocks.
#include "url_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <thread>
#include <vector>

#include "config.h"
#include "ffmpeg_source.h"
#include "http_stream.h"

namespace audio::detail {
namespace {

constexpr int kChunkFrames = 2048;          // frames decoded per step of the reader thread
constexpr int kMinBufferMs = 200;           // floor of CONFIG_NET_BUFFER
constexpr std::size_t kBlockReadAhead = 256 * 1024;     // STREAM_BLOCK: bytes kept ahead
constexpr std::size_t kFileReadAhead = 16 * 1024 * 1024;  // otherwise (grows only as needed)
constexpr auto kReaderPoll = std::chrono::milliseconds(100);  // download-complete check
constexpr int kMaxReconnectDelayMs = 8000;  // the pause between reconnection tries stops growing
const char kDefaultAgent[] = "Sonderlane/0.1";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

int ErrorFor(net::HttpError e) {
  switch (e) {
    case net::HttpError::HostNotFound: return ERROR_NONET;
    case net::HttpError::Timeout: return ERROR_TIMEOUT;
    case net::HttpError::Tls: return ERROR_SSL;
    case net::HttpError::UnsupportedScheme: return ERROR_PROTOCOL;
    case net::HttpError::Cancelled: return ERROR_CANCEL;
    case net::HttpError::None: return ERROR_OK;
    default: return ERROR_FILEOPEN;  // refused, HTTP error status, broken transfer
  }
}

// The value of header `name` in "\n"-separated header lines, empty when absent.
std::string HeaderValue(const std::string& lines, const char* name) {
  std::size_t n = std::strlen(name);
  for (std::size_t pos = 0; pos < lines.size();) {
    std::size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(pos, end - pos);
    if (line.size() > n && line[n] == ':' && StartsWithNoCase(line, name)) {
      std::size_t v = line.find_first_not_of(' ', n + 1);
      return v == std::string::npos ? std::string() : line.substr(v);
    }
    pos = end + 1;
  }
  return {};
}

// The connection options of a URL stream: the open time-out for the answer and for each read
// while the format is found; every connection attached to `cancel`.
net::HttpStreamOptions ConnectionOptions(DWORD flags, std::shared_ptr<cancel::Token> cancel) {
  net::HttpStreamOptions opts;
  opts.user_agent = NetAgent();
  if (opts.user_agent.empty()) opts.user_agent = kDefaultAgent;
  opts.timeout_ms = std::max(1, Config().net_open_timeout_ms.load());
  opts.answer_timeout_ms = opts.timeout_ms;
  opts.request_icy = true;
  opts.buffer_bytes = (flags & STREAM_BLOCK) ? kBlockReadAhead : kFileReadAhead;
  opts.cancel = std::move(cancel);
  return opts;
}

// What the decoder's byte input saw go wrong on the network (shared with the source, which
// outlives a failed decoder open).
struct NetFailure {
  std::atomic<net::HttpError> error{net::HttpError::None};
  std::mutex mutex;
  std::string text;  // guarded by mutex: why, in libcurl's words (for the log)

  void Set(net::HttpError e, std::string why) {
    std::lock_guard lk(mutex);
    text = std::move(why);
    error = e;
  }
  // "timed out (no data for 5000 ms)", forgetting the failure; empty when there was none, or
  // when the stream was only cancelled.
  std::string Take() {
    std::lock_guard lk(mutex);
    net::HttpError e = error.exchange(net::HttpError::None);
    if (e == net::HttpError::None || e == net::HttpError::Cancelled) return {};
    return std::string(net::HttpErrorName(e)) + " (" + text + ")";
  }
};

// The decoder's byte input: the network stream.
class HttpByteReader final : public ByteReader {
 public:
  HttpByteReader(std::unique_ptr<net::HttpStream> stream, std::shared_ptr<NetFailure> failure)
      : stream_(std::move(stream)), failure_(std::move(failure)) {}
  int Read(std::uint8_t* buffer, int size) override {
    int n = stream_->Read(buffer, size);
    if (n < 0) failure_->Set(stream_->LastError(), stream_->LastErrorText());
    return n;
  }
  bool Seek(std::int64_t offset) override { return stream_->Seek(offset); }
  std::int64_t Size() const override { return stream_->Response().content_length; }

 private:
  std::unique_ptr<net::HttpStream> stream_;
  std::shared_ptr<NetFailure> failure_;
};

class UrlSource final : public Source {
 public:
  UrlSource(const std::string& url, DWORD flags, const net::HttpResponse& response,
            std::shared_ptr<cancel::Token> cancel)
      : flags_(flags),
        url_(url),
        response_(response),
        cancel_(std::move(cancel)),
        failure_(std::make_shared<NetFailure>()) {}
  ~UrlSource() override;

  // Opens the decoder over `http` and starts the reader thread; returns an ERROR_* code.
  int Start(std::unique_ptr<net::HttpStream> http);

  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override;
  std::int64_t LengthFrames() const override { return length_frames_; }
  std::int64_t PositionFrames() const override {
    std::lock_guard lk(fifo_mutex_);
    return position_;
  }
  bool Seek(std::int64_t frame, int* error) override;
  std::vector<char> Tags(DWORD kind) const override;
  float Bitrate() const override;
  bool VariableBitrate() const override {
    std::lock_guard lk(parts_mutex_);
    return decoder_->VariableBitrate();
  }
  DWORD ChannelType() const override { return CTYPE_STREAM_URL; }
  std::vector<ChapterMark> Chapters() const override {
    std::lock_guard lk(parts_mutex_);
    return decoder_->Chapters();
  }
  DWORD OriginalResolution() const override {
    std::lock_guard lk(parts_mutex_);
    return decoder_->OriginalResolution();
  }
  std::uint64_t Downloaded() const override {
    std::lock_guard lk(parts_mutex_);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, http_->Received()) +
                                       received_before_);
  }
  std::int64_t DownloadTotal() const override { return response_.content_length; }
  // Reconnect events raised before the sink was installed (the connection may drop the moment
  // the stream opens) are handed to it here, in order.
  // (Under the lock, so that they come before any raised later; a sink only posts.)
  void SetEventSink(EventSink sink) override {
    std::lock_guard lk(sink_mutex_);
    sink_ = std::move(sink);
    if (sink_) {
      for (DWORD data : early_reconnects_) sink_(Event::Reconnect, data);
    }
    early_reconnects_.clear();
  }

 private:
  // A decoder over `http`, with the metadata of `http` taken as this stream's; null with
  // *error set when it does not open. Reader thread (or Start).
  std::unique_ptr<Source> OpenDecoder(std::unique_ptr<net::HttpStream> http,
                                      net::HttpStream** http_out, int* error);
  void ReaderLoop();
  bool MayReconnect();
  bool Reconnect();
  bool PauseBeforeTry(int ms);
  void Raise(Event e, DWORD data = 0);
  void CheckDownloadComplete();
  void LogEnd();
  std::int64_t FifoFree() const { return capacity_frames_ - fifo_frames_; }
  void FifoPush(const float* in, int frames);
  int FifoPop(float* out, int frames);

  // ---- immutable after Start --------------------------------------------------------------
  const DWORD flags_;
  const std::string url_;
  const net::HttpResponse response_;  // the headers of the first answer
  // Every connection of the stream is attached to it; the destructor cancels it.
  const std::shared_ptr<cancel::Token> cancel_;
  std::shared_ptr<NetFailure> failure_;
  Format format_;
  std::int64_t length_frames_ = -1;
  std::int64_t capacity_frames_ = 0;
  std::int64_t prebuf_frames_ = 0;
  std::int64_t start_frames_ = 0;     // what the first play waits for
  int timeout_ms_ = 5000;
  bool live_ = false;                 // no Content-Length: a station
  std::thread reader_;

  // ---- decoder_mutex_: the decoder, between the reader thread and Seek --------------------
  // Lock order: decoder_mutex_ before parts_mutex_ before fifo_mutex_.
  std::mutex decoder_mutex_;

  // ---- parts_mutex_: the decoder and connection, which a reconnection replaces ------------
  // Changed by the reader thread only (which reads them without the lock); other threads
  // read them under it.
  mutable std::mutex parts_mutex_;
  std::unique_ptr<Source> decoder_;
  net::HttpStream* http_ = nullptr;   // owned by the decoder's byte reader
  std::int64_t received_before_ = 0;  // bytes of the connections before this one

  // ---- guarded by fifo_mutex_ -------------------------------------------------------------
  mutable std::mutex fifo_mutex_;
  std::condition_variable data_cv_;   // frames arrived, or the end
  std::condition_variable space_cv_;  // frames taken, seek, or stop
  std::vector<float> fifo_;
  std::int64_t fifo_head_ = 0;        // frame index of the oldest frame in fifo_
  std::int64_t fifo_frames_ = 0;
  bool eof_ = false;                  // the decoder ended; what is in the FIFO is the rest
  bool buffering_ = true;             // non-waiting reads deliver nothing until prebuffered
  bool started_ = false;              // a non-waiting read delivered since the connection began
  bool seek_pending_ = false;
  bool stop_ = false;
  std::int64_t position_ = 0;         // frame position of the next frame Read delivers

  // ---- other threads ----------------------------------------------------------------------
  mutable std::mutex meta_mutex_;
  std::string last_meta_;             // guarded by meta_mutex_
  mutable std::mutex sink_mutex_;
  EventSink sink_;                    // guarded by sink_mutex_
  std::vector<DWORD> early_reconnects_;  // guarded by sink_mutex_: raised with no sink yet
  std::atomic<bool> download_complete_{false};
};

std::unique_ptr<Source> UrlSource::OpenDecoder(std::unique_ptr<net::HttpStream> http,
                                               net::HttpStream** http_out, int* error) {
  const std::string content_type = http->Response().content_type;
  http->SetMetadataCallback([this](const std::string& block) {
    {
      std::lock_guard lk(meta_mutex_);
      if (block == last_meta_) return;  // a new connection's first block repeats the title
      last_meta_ = block;
    }
    Raise(Event::Metadata);
  });
  net::HttpStream* raw = http.get();
  auto reader = std::make_unique<HttpByteReader>(std::move(http), failure_);
  *error = ERROR_OK;
  std::unique_ptr<Source> decoder = OpenFfmpegReader(std::move(reader), url_, content_type, error);
  if (!decoder) {
    net::HttpError net_error = failure_->error.load();
    if (net_error != net::HttpError::None) {
      if (std::string why = failure_->Take(); !why.empty()) {
        Log("Network: " + url_ + " broke off while opening: " + why);
      }
      *error = ErrorFor(net_error);
    } else if (*error == ERROR_OK) {
      *error = ERROR_FILEFORM;
    }
    return nullptr;
  }
  *http_out = raw;
  return decoder;
}

int UrlSource::Start(std::unique_ptr<net::HttpStream> http) {
  int error = ERROR_OK;
  net::HttpStream* raw = nullptr;
  std::unique_ptr<Source> decoder = OpenDecoder(std::move(http), &raw, &error);
  if (!decoder) return error;
  decoder_ = std::move(decoder);
  http_ = raw;
  format_ = decoder_->format();
  live_ = response_.content_length < 0;
  if (!live_) length_frames_ = decoder_->LengthFrames();

  const LibraryConfig& config = Config();
  timeout_ms_ = std::max(1, config.net_timeout_ms.load());
  // A station that sends nothing for as long as an open may wait is lost, when it may be
  // reconnected; otherwise a read waits as long as a playing stream may.
  http_->SetReadTimeout(live_ && config.net_reconnect > 0 ? config.net_open_timeout_ms.load()
                                                          : timeout_ms_);
  int buffer_ms = std::max(kMinBufferMs, config.net_buffer_ms.load());
  capacity_frames_ = std::max<std::int64_t>(std::int64_t{buffer_ms} * format_.rate / 1000,
                                            4 * kChunkFrames);
  int prebuf = std::clamp(config.net_prebuf.load(), 0, 100);
  // The reader tops the FIFO up a chunk at a time, so it may stay a chunk short of full.
  prebuf_frames_ = std::min(capacity_frames_ * prebuf / 100, capacity_frames_ - kChunkFrames);
  const std::int64_t start_ms = std::max(0, config.net_start_ms.load());
  start_frames_ = std::min(prebuf_frames_, start_ms * format_.rate / 1000);
  fifo_.assign(static_cast<std::size_t>(capacity_frames_ * format_.channels), 0.0f);
  reader_ = std::thread([this] { ReaderLoop(); });
  // The open ends once the stream can start: what the reader decodes from the server's burst
  // is in the FIFO when the channel first renders, which otherwise finds it short and waits a
  // mixer period (up to a tenth of a second) before the first sound. A stream that starts
  // slowly is handed over at the open time-out all the same, and plays when it is ready.
  std::unique_lock lk(fifo_mutex_);
  data_cv_.wait_for(lk, std::chrono::milliseconds(std::max(1, config.net_open_timeout_ms.load())),
                    [&] { return fifo_frames_ >= start_frames_ || eof_ || stop_; });
  return ERROR_OK;
}

UrlSource::~UrlSource() {
  {
    std::lock_guard lk(fifo_mutex_);
    stop_ = true;
    space_cv_.notify_all();
    data_cv_.notify_all();
  }
  cancel_->Cancel();  // wakes a read blocked on the network, and a reconnection under way
  if (reader_.joinable()) reader_.join();
  decoder_.reset();  // joins the download thread: no metadata callback after this
}

void UrlSource::Raise(Event e, DWORD data) {
  EventSink sink;
  {
    std::lock_guard lk(sink_mutex_);
    sink = sink_;
    if (!sink && e == Event::Reconnect) early_reconnects_.push_back(data);
  }
  if (sink) sink(e, data);
}

// Raised once, when the body is all in and someone listens (a download that completed while
// opening is reported as soon as the sink is installed; the reader thread polls).
void UrlSource::CheckDownloadComplete() {
  if (download_complete_ || response_.content_length < 0 || !http_->Finished()) return;
  EventSink sink;
  {
    std::lock_guard lk(sink_mutex_);
    if (!sink_) return;
    sink = sink_;
  }
  if (!download_complete_.exchange(true)) sink(Event::DownloadComplete, 0);
}

void UrlSource::FifoPush(const float* in, int frames) {
  const int ch = format_.channels;
  for (int i = 0; i < frames;) {
    std::int64_t tail = (fifo_head_ + fifo_frames_) % capacity_frames_;
    int k = static_cast<int>(std::min<std::int64_t>(frames - i, capacity_frames_ - tail));
    std::memcpy(&fifo_[tail * ch], in + std::int64_t{i} * ch, sizeof(float) * k * ch);
    fifo_frames_ += k;
    i += k;
  }
}

int UrlSource::FifoPop(float* out, int frames) {
  const int ch = format_.channels;
  int n = static_cast<int>(std::min<std::int64_t>(frames, fifo_frames_));
  for (int i = 0; i < n;) {
    int k = static_cast<int>(std::min<std::int64_t>(n - i, capacity_frames_ - fifo_head_));
    std::memcpy(out + std::int64_t{i} * ch, &fifo_[fifo_head_ * ch], sizeof(float) * k * ch);
    fifo_head_ = (fifo_head_ + k) % capacity_frames_;
    fifo_frames_ -= k;
    i += k;
  }
  return n;
}

// ---- reader thread ------------------------------------------------------------------------
// The decoder ended: the log hears of a network failure, or of a live stream the server ended
// (the listener hears the station stop). A file that simply ended is not news.
void UrlSource::LogEnd() {
  {
    std::lock_guard lk(fifo_mutex_);
    if (stop_) return;  // we hung up ourselves
  }
  const std::int64_t received = http_->Received();
  if (std::string why = failure_->Take(); !why.empty()) {
    Log("Network: " + url_ + " broke off after " + std::to_string(received) + " bytes: " + why);
  } else if (live_) {
    Log("Network: " + url_ + " was ended by the server after " + std::to_string(received) +
        " bytes");
  }
}

// A live stream whose connection ended (or stalled) is tried again, when tries are allowed
// and we did not hang up ourselves.
bool UrlSource::MayReconnect() {
  if (!live_ || Config().net_reconnect <= 0) return false;
  std::lock_guard lk(fifo_mutex_);
  return !stop_;
}

// Waits `ms` before a try; false when the stream is being stopped meanwhile.
bool UrlSource::PauseBeforeTry(int ms) {
  std::unique_lock lk(fifo_mutex_);
  space_cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return stop_; });
  return !stop_;
}

// Connects again, up to CONFIG_NET_RECONNECT tries with a doubling pause, and puts the new
// decoder in place of the old one; the FIFO plays on meanwhile. True when the stream plays on.
// Called with decoder_mutex_ held (a live stream has no seeks to wait).
bool UrlSource::Reconnect() {
  const int tries = Config().net_reconnect;
  int pause_ms = std::max(0, Config().net_reconnect_delay_ms.load());
  Raise(Event::Reconnect, RECONNECT_LOST | (1u << 8));
  int last_error = ERROR_FILEOPEN;
  int made = 0;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (!PauseBeforeTry(pause_ms)) return false;
    made = attempt;
    pause_ms = std::min(std::max(pause_ms * 2, 1), kMaxReconnectDelayMs);
    net::HttpResponse response;
    net::HttpError net_error = net::HttpError::None;
    std::string why;
    auto http = net::HttpStream::Open(url_, ConnectionOptions(flags_, cancel_), &response,
                                      &net_error, &why);
    if (!http) {
      last_error = ErrorFor(net_error);
      if (net_error == net::HttpError::Cancelled) return false;
      Log("Network: " + url_ + " reconnection " + std::to_string(attempt) + " of " +
          std::to_string(tries) + " failed: " + net::HttpErrorName(net_error) + " (" + why + ")");
      continue;
    }
    if (response.content_length >= 0) {
      last_error = ERROR_FILEFORM;
      Log("Network: " + url_ + " reconnection " + std::to_string(attempt) +
          " found a file, not the station");
      continue;
    }
    int error = ERROR_OK;
    net::HttpStream* raw = nullptr;
    std::unique_ptr<Source> decoder = OpenDecoder(std::move(http), &raw, &error);
    if (!decoder) {
      last_error = error;
      if (error == ERROR_CANCEL) return false;
      Log("Network: " + url_ + " reconnection " + std::to_string(attempt) +
          " did not decode (audio error " + std::to_string(error) + ")");
      continue;
    }
    const Format f = decoder->format();
    if (f.rate != format_.rate || f.channels != format_.channels) {
      // The FIFO holds the first format; the channel plays at it.
      last_error = ERROR_FORMAT;
      Log("Network: " + url_ + " came back as " + std::to_string(f.rate) + " Hz, " +
          std::to_string(f.channels) + " channels: not reconnected");
      break;
    }
    raw->SetReadTimeout(Config().net_open_timeout_ms.load());
    std::unique_ptr<Source> old;
    {
      std::lock_guard lk(parts_mutex_);
      received_before_ += std::max<std::int64_t>(0, http_->Received());
      old = std::move(decoder_);
      decoder_ = std::move(decoder);
      http_ = raw;
    }
    old.reset();  // the old connection's threads end here, outside the locks
    {
      std::lock_guard lk(fifo_mutex_);
      started_ = false;  // a fresh connection plays from its burst, as at the start
    }
    Log("Network: " + url_ + " reconnected on try " + std::to_string(attempt));
    Raise(Event::Reconnect, RECONNECT_BACK | (static_cast<DWORD>(attempt) << 8));
    return true;
  }
  Log("Network: " + url_ + " gave up reconnecting after " + std::to_string(made) +
      " tries (audio error " + std::to_string(last_error) + ")");
  Raise(Event::Reconnect, RECONNECT_GAVE_UP | (static_cast<DWORD>(std::min(made, 255)) << 8) |
                              (static_cast<DWORD>(last_error) << 16));
  return false;
}

void UrlSource::ReaderLoop() {
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * format_.channels));
  for (;;) {
    {
      std::unique_lock lk(fifo_mutex_);
      space_cv_.wait_for(lk, kReaderPoll, [&] {
        return stop_ || (!seek_pending_ && !eof_ && FifoFree() >= kChunkFrames);
      });
      if (stop_) return;
      if (seek_pending_ || eof_ || FifoFree() < kChunkFrames) {
        lk.unlock();
        CheckDownloadComplete();
        continue;
      }
    }
    std::lock_guard dl(decoder_mutex_);
    {
      std::lock_guard lk(fifo_mutex_);
      if (stop_) return;
      if (seek_pending_) continue;  // let the seek have the decoder
    }
    ReadResult r = decoder_->Read(chunk.data(), kChunkFrames, true);
    CheckDownloadComplete();
    if (r.frames > 0) {
      std::lock_guard lk(fifo_mutex_);
      FifoPush(chunk.data(), std::min(r.frames, kChunkFrames));
      data_cv_.notify_all();
    }
    bool ended = r.ended;
    if (ended) {
      LogEnd();
      if (MayReconnect()) ended = !Reconnect();
    }
    std::unique_lock lk(fifo_mutex_);
    if (ended) eof_ = true;
    data_cv_.notify_all();
    if (r.frames == 0 && !r.ended)  // nothing yet: do not spin
      space_cv_.wait_for(lk, std::chrono::milliseconds(10), [&] { return stop_; });
  }
}

// ---- the channel's thread -----------------------------------------------------------------
ReadResult UrlSource::Read(float* out, int frames, bool wait) {
  if (frames <= 0) return {};
  std::unique_lock lk(fifo_mutex_);
  if (wait) {
    data_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms_),
                      [&] { return fifo_frames_ > 0 || eof_ || stop_; });
  } else if (buffering_) {
    // The first play waits only for a little: a server's burst brings seconds at once, and
    // what comes after arrives as fast as it plays. A stream that ran dry waits for more.
    const std::int64_t needed = started_ ? prebuf_frames_ : start_frames_;
    if (fifo_frames_ < std::max<std::int64_t>(needed, 1) && !eof_) return {0, false};
  }
  int n = FifoPop(out, frames);
  position_ += n;
  if (n > 0) {
    buffering_ = false;
    if (!wait) started_ = true;
    space_cv_.notify_all();
  }
  if (fifo_frames_ == 0 && !eof_) buffering_ = true;  // ran dry: prebuffer again
  return {n, n == 0 && eof_};
}

bool UrlSource::Seek(std::int64_t frame, int* error) {
  int scratch;
  if (!error) error = &scratch;
  if (length_frames_ < 0) {
    *error = ERROR_NOTFILE;  // a live stream
    return false;
  }
  if (frame < 0 || frame > length_frames_) {
    *error = ERROR_POSITION;
    return false;
  }
  {
    std::lock_guard lk(fifo_mutex_);
    seek_pending_ = true;
    space_cv_.notify_all();
  }
  std::lock_guard dl(decoder_mutex_);
  bool ok = decoder_->Seek(frame, error);
  std::lock_guard lk(fifo_mutex_);
  seek_pending_ = false;
  if (ok) {
    fifo_head_ = fifo_frames_ = 0;
    position_ = frame;
    eof_ = false;
    buffering_ = true;
  }
  space_cv_.notify_all();
  return ok;
}

// ---- any thread ---------------------------------------------------------------------------
std::vector<char> UrlSource::Tags(DWORD kind) const {
  if (kind == TAG_ICY || kind == TAG_HTTP) {
    if ((kind == TAG_ICY) != response_.icy_protocol) return {};
    std::string lines = response_.header_lines;
    if (flags_ & STREAM_STATUS) lines = response_.status_line + "\n" + lines;
    std::vector<char> block;
    for (std::size_t pos = 0; pos < lines.size();) {
      std::size_t end = lines.find('\n', pos);
      if (end == std::string::npos) end = lines.size();
      if (end > pos) {  // an empty text would end the block early
        block.insert(block.end(), lines.begin() + pos, lines.begin() + end);
        block.push_back('\0');
      }
      pos = end + 1;
    }
    block.push_back('\0');
    return block;
  }
  if (kind == TAG_META) {
    std::lock_guard lk(meta_mutex_);
    if (last_meta_.empty()) return {};
    std::vector<char> block(last_meta_.begin(), last_meta_.end());
    block.push_back('\0');
    return block;
  }
  std::lock_guard lk(parts_mutex_);
  return decoder_->Tags(kind);
}

float UrlSource::Bitrate() const {
  float rate;
  {
    std::lock_guard lk(parts_mutex_);
    rate = decoder_->Bitrate();
  }
  if (rate > 0) return rate;
  std::string br = HeaderValue(response_.header_lines, "icy-br");
  return static_cast<float>(std::atoi(br.c_str()));  // "128" or "128,128"
}

}  // namespace

std::unique_ptr<Source> OpenUrlSource(const std::string& url, DWORD flags,
                                      std::shared_ptr<cancel::Token> cancel, int* error) {
  int scratch;
  if (!error) error = &scratch;
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    *error = ERROR_PROTOCOL;
    return nullptr;
  }
  // The stream's own token, which its connections attach to; the caller's cancels it while
  // this open runs.
  auto own = std::make_shared<cancel::Token>();
  int chained = cancel ? cancel->Attach([own] { own->Cancel(); }) : 0;
  struct Unchain {
    cancel::Token* token;
    int id;
    ~Unchain() {
      if (token) token->Detach(id);
    }
  } unchain{cancel.get(), chained};

  net::HttpResponse response;
  net::HttpError net_error = net::HttpError::None;
  std::string why;
  auto http =
      net::HttpStream::Open(url, ConnectionOptions(flags, own), &response, &net_error, &why);
  if (!http) {
    if (net_error != net::HttpError::Cancelled) {
      Log("Network: " + url + " did not open: " + net::HttpErrorName(net_error) + " (" + why + ")");
    }
    *error = ErrorFor(net_error);
    return nullptr;
  }
  auto source = std::make_unique<UrlSource>(url, flags, response, own);
  *error = source->Start(std::move(http));
  if (*error != ERROR_OK) return nullptr;
  if (own->Cancelled()) {  // cancelled just as the open ended
    *error = ERROR_CANCEL;
    return nullptr;
  }
  return source;
}

}  // namespace audio::detail

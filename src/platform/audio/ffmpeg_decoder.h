// Inside the audio layer, shared by the ffmpeg_* files only: the FFmpeg decoding Source, the
// bridge that gives FFmpeg its bytes from a ByteReader, and the tuning both rely on.
// ffmpeg_byte_io.cpp: the bridge and local files as ByteReaders; ffmpeg_probe.cpp: opening,
// probing and what a stream tells about itself; ffmpeg_decode.cpp: decoding and seeking.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffmpeg_source.h"

namespace audio::detail {

// Size of the AVIOContext buffer: one read of the underlying input.
constexpr int kIoBufferBytes = 64 * 1024;
// The start of the stream kept while opening, for the tag blocks and the MP3 encoder padding
// of inputs that cannot be read again (a network stream). Large ID3v2 cover art fits.
constexpr std::size_t kPrefixCapBytes = 16u << 20;
// Consecutive demuxer or decoder failures after which the input counts as ended.
constexpr int kMaxConsecutiveErrors = 64;
// Packets read while opening in search of the first decodable frame.
constexpr int kMaxPrimePackets = 2000;
// A live stream whose server names its type is probed on this many bytes only (half a second
// of a 128 kbit/s station; a server's burst holds several seconds): a full probe reads until
// it is sure, which on an MP3 station that began mid-frame is 128 KiB, 8 s of waiting for the
// stream to grow. The probe's pick stands when it scores at least kQuickProbeTrust (several
// consecutive frames of its format); else the server's Content-Type decides.
constexpr int kQuickProbeBytes = 8 * 1024;
constexpr int kQuickProbeTrust = AVPROBE_SCORE_EXTENSION / 2;
// Chapters kept from a container: a real audiobook has a few hundred at most; a damaged or
// hostile file may claim millions, which would make every chapter move a long walk.
constexpr std::size_t kMaxChapters = 10000;

// FFmpeg reports through a global log; the layer reports through error codes instead.
void QuietFfmpegLog();

// Whether the opened demuxer is `name` (demuxer names are lists such as "mov,mp4,m4a").
bool FormatIs(const AVFormatContext* fmt, const char* name);

// A byte range of a local file as a ByteReader (0, 0 = the whole file). Null with *error set to
// ERROR_FILEOPEN (cannot open, not a regular file) or ERROR_FILEFORM (empty range).
std::unique_ptr<ByteReader> OpenFileReader(const std::string& path, std::uint64_t offset,
                                           std::uint64_t length, int* error);

// ==== The AVIOContext bridge ===================================================================

// Connects FFmpeg's I/O to a ByteReader and, while the stream is being opened, keeps a copy of
// its first bytes. Used by the decoding thread only.
struct AvioBridge {
  ByteReader* reader = nullptr;
  std::int64_t pos = 0;
  bool read_error = false;   // the reader reported an error (time-out, lost connection)
  bool seek_failed = false;  // the reader refused a seek
  bool capturing = true;
  std::vector<std::uint8_t> prefix;  // bytes [0, prefix.size()) of the stream

  // Keeps what of `buf` (read at `pos`) extends the copy of the start.
  void Capture(const std::uint8_t* buf, int n);
  // FFmpeg's read and seek callbacks; `opaque` is the bridge.
  static int ReadPacket(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence);
};

// ==== The Source ===============================================================================

class FfmpegSource final : public Source {
 public:
  FfmpegSource(std::unique_ptr<ByteReader> reader, std::string tag_path)
      : reader_(std::move(reader)), tag_path_(std::move(tag_path)) {}
  ~FfmpegSource() override;
  FfmpegSource(const FfmpegSource&) = delete;
  FfmpegSource& operator=(const FfmpegSource&) = delete;

  // Opens the input; returns ERROR_OK or the ERROR_* code of the failure.
  int Open(const std::string& name_hint, const std::string& mime_type);

  Format format() const override { return format_; }
  ReadResult Read(float* out, int frames, bool wait) override;
  std::int64_t LengthFrames() const override { return length_; }
  std::int64_t PositionFrames() const override { return position_; }
  bool Seek(std::int64_t frame, int* error) override;
  std::vector<char> Tags(DWORD kind) const override;
  float Bitrate() const override { return bitrate_; }
  bool VariableBitrate() const override { return vbr_.load(std::memory_order_relaxed); }
  DWORD ChannelType() const override { return CTYPE_STREAM_FILE; }
  DWORD OriginalResolution() const override { return original_bits_; }
  std::vector<ChapterMark> Chapters() const override { return chapters_; }

 private:
  int OpenInput(const std::string& name_hint, const std::string& mime_type);
  int OpenDecoder();
  int Prime();
  void ReadStreamFacts();
  void ReadChapters();
  bool FillPending();
  void FeedPacket();
  bool TakeFrame();
  bool ConfigureConverter(const AVFrame* frame);
  void NoteBitrate(const AVPacket* pkt);

  // ---- Decoding state: the thread that reads (Open, Read, Seek) only ----
  std::unique_ptr<ByteReader> reader_;
  AvioBridge bridge_;
  AVIOContext* avio_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  AVChannelLayout swr_in_layout_{};  // what swr_ converts from
  int swr_in_format_ = -1;
  int swr_in_rate_ = 0;
  std::vector<float> pending_;  // decoded, not yet delivered samples (interleaved)
  std::size_t pending_at_ = 0;  // first undelivered sample in pending_
  std::int64_t position_ = 0;   // frames delivered (or the seek target)
  bool input_done_ = false;     // the demuxer is at its end; the decoder was told
  bool drained_ = false;        // the decoder has given its last frame
  bool past_end_ = false;       // seeked beyond the length
  bool seeking_ = false;        // discarding decoded frames up to seek_target_
  std::int64_t seek_target_ = 0;
  std::int64_t seek_cursor_ = -1;  // frame after the last discarded one, -1 unknown
  int errors_ = 0;                 // consecutive demuxer/decoder failures
  int packets_seen_ = 0;
  double packet_rate_min_ = 0, packet_rate_max_ = 0;

  // ---- Fixed once Open returned ----
  Format format_;
  AVChannelLayout out_layout_{};
  AVRational time_base_{1, 1};
  std::int64_t origin_pts_ = 0;  // timestamp of the first frame (position 0)
  std::int64_t length_ = -1;
  bool exact_length_ = false;  // the container states the length: deliver exactly that
  std::int64_t preroll_ = 0;   // frames decoded before a seek target to settle the decoder
  bool seekable_ = false;
  bool mp3_ = false;
  float bitrate_ = 0;
  DWORD original_bits_ = 0;
  std::string tag_path_;  // the file tags are read from lazily; empty for streams
  std::map<DWORD, std::vector<char>> fixed_tags_;  // from FFmpeg's metadata or the stream start
  std::vector<ChapterMark> chapters_;              // the container's, ascending by start

  // ---- Read by any thread ----
  std::atomic<bool> vbr_{false};
  mutable std::mutex tag_mutex_;
  mutable std::map<DWORD, std::vector<char>> file_tags_;  // guarded by tag_mutex_
};

}  // namespace audio::detail

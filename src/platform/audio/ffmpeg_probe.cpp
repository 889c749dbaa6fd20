// Opening an FFmpeg stream: probing the container (by content, name and the server's
// Content-Type), choosing the audio stream and its decoder, decoding up to the first frame, and
// the facts the stream tells about itself (length, bitrate, resolution, tag blocks, chapters).
// Also the entry points that open a local file or a byte reader.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "ffmpeg_decoder.h"
#include "tag_blocks.h"

namespace audio::detail {

void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool FormatIs(const AVFormatContext* fmt, const char* name) {
  // Demuxer names are comma-separated lists ("mov,mp4,m4a,3gp,3g2,mj2").
  std::string names = std::string(",") + fmt->iformat->name + ",";
  return names.find(std::string(",") + name + ",") != std::string::npos;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The demuxer a server's Content-Type names, or null.
const AVInputFormat* DemuxerForMime(const std::string& mime_type) {
  std::string m = Lower(mime_type.substr(0, mime_type.find(';')));
  m.erase(0, m.find_first_not_of(" \t"));
  m.erase(m.find_last_not_of(" \t") + 1);
  static const struct {
    const char* demuxer;
    const char* types;  // space-separated, with a space at either end
  } kTable[] = {
      {"mp3", " audio/mpeg audio/mp3 audio/mpeg3 audio/x-mpeg "},
      {"aac", " audio/aac audio/aacp audio/x-aac "},
      {"ogg", " audio/ogg application/ogg audio/vorbis audio/opus audio/x-ogg "},
      {"flac", " audio/flac audio/x-flac "},
      {"wav", " audio/wav audio/x-wav audio/wave audio/vnd.wave "},
      {"mp4", " audio/mp4 audio/x-m4a audio/m4a video/mp4 "},
      {"matroska", " audio/webm video/webm audio/x-matroska "},
      {"asf", " audio/x-ms-wma video/x-ms-asf "},
      {"hls",
       " application/vnd.apple.mpegurl application/x-mpegurl audio/mpegurl "
       "audio/x-mpegurl "},
  };
  if (m.empty() || m.find(' ') != std::string::npos) return nullptr;
  for (const auto& row : kTable) {
    if (std::strstr(row.types, (" " + m + " ").c_str())) return av_find_input_format(row.demuxer);
  }
  return nullptr;
}

// A URL's path part, so that the probe sees its file extension ("a.mp3?x=1" → "a.mp3").
std::string ProbeName(const std::string& hint) {
  if (hint.find("://") == std::string::npos) return hint;
  return hint.substr(0, hint.find_first_of("?#"));
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

// Encoder delay and padding from the LAME extension of an MP3's Xing/Info frame.
struct Mp3Padding {
  bool found = false;
  int start = 0;            // samples of encoder delay
  int end = 0;              // samples of padding at the end
  std::int64_t frames = 0;  // frames of audio per the Xing header, 0 unknown
  int frame_samples = 0;    // samples per frame
};

Mp3Padding ReadMp3Padding(const std::vector<std::uint8_t>& p) {
  Mp3Padding out;
  std::size_t pos = 0;
  if (p.size() >= 10 && std::memcmp(p.data(), "ID3", 3) == 0) {
    pos = 10 + (std::size_t(p[6] & 0x7f) << 21 | std::size_t(p[7] & 0x7f) << 14 |
                std::size_t(p[8] & 0x7f) << 7 | std::size_t(p[9] & 0x7f));
    if (p[5] & 0x10) pos += 10;
  }
  // The first frame header after the tag.
  std::size_t limit = std::min(p.size(), pos + 64 * 1024);
  for (; pos + 4 <= limit; ++pos) {
    const std::uint8_t* h = &p[pos];
    bool sync = h[0] == 0xff && (h[1] & 0xe0) == 0xe0;
    int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
    if (sync && version != 1 && layer == 1 && bitrate != 15 && rate != 3) break;
  }
  if (pos + 4 > limit) return out;
  const std::uint8_t* h = &p[pos];
  bool mpeg1 = ((h[1] >> 3) & 3) == 3, mono = (h[3] >> 6) == 3;
  std::size_t x = pos + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (x + 8 > p.size()) return out;
  if (std::memcmp(&p[x], "Xing", 4) != 0 && std::memcmp(&p[x], "Info", 4) != 0) return out;
  std::uint32_t flags = Be32(&p[x + 4]);
  std::size_t q = x + 8;
  if ((flags & 1) && q + 4 <= p.size()) {
    out.frames = Be32(&p[q]);
    out.frame_samples = mpeg1 ? 1152 : 576;
  }
  if (flags & 1) q += 4;    // frame count
  if (flags & 2) q += 4;    // byte count
  if (flags & 4) q += 100;  // table of contents
  if (flags & 8) q += 4;    // quality
  if (q + 24 > p.size()) return out;
  // 9-byte encoder name, revision, lowpass, replay gain (8), flags, bitrate, then 12+12 bits.
  const std::uint8_t* d = &p[q + 21];
  out.found = true;
  out.start = (d[0] << 4) | (d[1] >> 4);
  out.end = ((d[1] & 0x0f) << 8) | d[2];
  return out;
}

// Adds the items of an FFmpeg metadata dictionary as "key=value" texts, leaving out keys that
// an earlier dictionary gave (`seen`, which this one's keys join) and the container's
// technical entries, which are no tags.
void AddDictionary(const AVDictionary* dict, std::vector<std::string>* texts,
                   std::vector<std::string>* seen) {
  static const char* const kNotTags[] = {"major_brand", "minor_version", "compatible_brands",
                                         "handler_name", "vendor_id"};
  std::vector<std::string> keys;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    std::string key = Lower(e->key);
    if (std::find(std::begin(kNotTags), std::end(kNotTags), key) != std::end(kNotTags)) continue;
    if (std::find(seen->begin(), seen->end(), key) != seen->end()) continue;
    keys.push_back(key);
    texts->push_back(std::string(e->key) + "=" + e->value);
  }
  seen->insert(seen->end(), keys.begin(), keys.end());
}

}  // namespace

// ==== Opening ===================================================================================

FfmpegSource::~FfmpegSource() {
  swr_free(&swr_);
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  avcodec_free_context(&dec_);
  avformat_close_input(&fmt_);  // leaves our AVIOContext alone (custom I/O)
  if (avio_) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
  av_channel_layout_uninit(&swr_in_layout_);
  av_channel_layout_uninit(&out_layout_);
}

int FfmpegSource::Open(const std::string& name_hint, const std::string& mime_type) {
  QuietFfmpegLog();
  bridge_.reader = reader_.get();
  seekable_ = reader_->Size() >= 0;
  pkt_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!pkt_ || !frame_) return ERROR_MEM;
  int err = OpenInput(name_hint, mime_type);
  if (err == ERROR_OK) err = OpenDecoder();
  if (err == ERROR_OK) err = Prime();
  if (err != ERROR_OK) return err;
  ReadStreamFacts();
  ReadChapters();
  bridge_.capturing = false;
  std::vector<std::uint8_t>().swap(bridge_.prefix);
  return ERROR_OK;
}

int FfmpegSource::OpenInput(const std::string& name_hint, const std::string& mime_type) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return ERROR_MEM;
  avio_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &bridge_, &AvioBridge::ReadPacket, nullptr,
                             &AvioBridge::SeekTo);
  if (!avio_) {
    av_free(buffer);
    return ERROR_MEM;
  }
  avio_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;

  std::string name = ProbeName(name_hint);
  const AVInputFormat* ifmt = nullptr;
  const AVInputFormat* by_mime = DemuxerForMime(mime_type);
  int score = -1;
  if (by_mime && !seekable_) {
    // A live stream grows only as fast as it plays: a full probe waits seconds for bytes.
    // A short look decides when it finds consistent frames; else the server's type does.
    score = av_probe_input_buffer2(avio_, &ifmt, name.c_str(), nullptr, 0, kQuickProbeBytes);
    if (score < kQuickProbeTrust) {
      ifmt = by_mime;
      score = AVPROBE_SCORE_MIME;
    }
  } else {
    score = av_probe_input_buffer2(avio_, &ifmt, name.c_str(), nullptr, 0, 0);
    // A weak or failed probe defers to what the server says the stream is.
    if (by_mime && (score < 0 || score <= AVPROBE_SCORE_RETRY)) ifmt = by_mime;
  }
  if (bridge_.read_error && bridge_.pos == 0) return ERROR_FILEOPEN;
  if (!ifmt) return ERROR_FILEFORM;

  fmt_ = avformat_alloc_context();
  if (!fmt_) return ERROR_MEM;
  fmt_->pb = avio_;
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The whole name: a playlist demuxer (HLS) resolves its segments against it.
  int r = avformat_open_input(&fmt_, name_hint.c_str(), ifmt, nullptr);
  if (r < 0) {  // fmt_ was freed
    if (r == AVERROR(ENOMEM)) return ERROR_MEM;
    return bridge_.read_error && bridge_.pos == 0 ? ERROR_FILEOPEN : ERROR_FILEFORM;
  }
  avformat_find_stream_info(fmt_, nullptr);  // failure leaves what the header said
  mp3_ = FormatIs(fmt_, "mp3");
  return ERROR_OK;
}

int FfmpegSource::OpenDecoder() {
  for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
    if (stream_ < 0 && fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_ = static_cast<int>(i);
    } else {
      fmt_->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  if (stream_ < 0) return ERROR_FILEFORM;
  AVStream* st = fmt_->streams[stream_];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return ERROR_CODEC;
  dec_ = avcodec_alloc_context3(codec);
  if (!dec_) return ERROR_MEM;
  if (avcodec_parameters_to_context(dec_, st->codecpar) < 0) return ERROR_CODEC;
  dec_->pkt_timebase = st->time_base;
  if (avcodec_open2(dec_, codec, nullptr) < 0) return ERROR_CODEC;
  time_base_ = st->time_base;
  return ERROR_OK;
}

// Decodes up to the first frame: it fixes the output format (a decoder may report the real
// rate and channels only then) and proves that the stream decodes at all.
int FfmpegSource::Prime() {
  int packets = 0;
  for (;;) {
    int r = avcodec_receive_frame(dec_, frame_);
    if (r == 0) {
      if (frame_->nb_samples > 0) break;
      av_frame_unref(frame_);
    } else if (r == AVERROR(EAGAIN) && !input_done_ && ++packets <= kMaxPrimePackets) {
      FeedPacket();
    } else if (r == AVERROR_EOF || r == AVERROR(EAGAIN) || ++errors_ >= kMaxConsecutiveErrors) {
      return bridge_.read_error ? ERROR_FILEOPEN : ERROR_FILEFORM;  // nothing decodes
    }
  }
  errors_ = 0;

  int channels = frame_->ch_layout.nb_channels;
  if (frame_->sample_rate <= 0 || channels <= 0) return ERROR_FORMAT;
  format_.rate = frame_->sample_rate;
  format_.channels = channels;
  if (time_base_.num <= 0 || time_base_.den <= 0) time_base_ = AVRational{1, format_.rate};
  if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&out_layout_, channels);
  } else if (av_channel_layout_copy(&out_layout_, &frame_->ch_layout) < 0) {
    return ERROR_MEM;
  }
  if (!ConfigureConverter(frame_)) return ERROR_FORMAT;

  std::int64_t pts = frame_->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame_->pts;
  AVStream* st = fmt_->streams[stream_];
  if (pts == AV_NOPTS_VALUE) pts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  origin_pts_ = pts;
  bool ok = TakeFrame();
  av_frame_unref(frame_);
  return ok ? ERROR_OK : ERROR_FORMAT;
}

// Length, bitrate, resolution and tags: what the opened stream tells about itself.
void FfmpegSource::ReadStreamFacts() {
  AVStream* st = fmt_->streams[stream_];
  const int rate = format_.rate;
  std::int64_t dur = -1;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    dur = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
  } else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
    dur = av_rescale(fmt_->duration, rate, AV_TIME_BASE);
  }
  if (dur > 0) {
    // Ogg durations count the Opus pre-skip the decoder drops.
    if (FormatIs(fmt_, "ogg") && st->codecpar->initial_padding > 0) {
      dur -= av_rescale(st->codecpar->initial_padding, rate,
                        st->codecpar->sample_rate > 0 ? st->codecpar->sample_rate : rate);
    }
    // Matroska/WebM: the stream starts before zero by the Opus pre-skip, and the duration
    // counts from there.
    if (FormatIs(fmt_, "matroska") && st->start_time != AV_NOPTS_VALUE && st->start_time < 0) {
      dur += av_rescale_q(st->start_time, st->time_base, AVRational{1, rate});
    }
    // MP4 without an edit list: the media duration counts the AAC priming FFmpeg skips (the
    // stream then starts late).
    if (FormatIs(fmt_, "mp4") && st->start_time != AV_NOPTS_VALUE && st->start_time > 0) {
      dur -= av_rescale_q(st->start_time, st->time_base, AVRational{1, rate});
    }
    length_ = std::max<std::int64_t>(dur, 0);
    exact_length_ = fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  }
  // MP3: the Xing frame count covers encoder delay and padding; FFmpeg drops both when it has
  // the LAME header (and then starts the stream late), so the length leaves them out too.
  // An input without a size is a live stream: its Info frame, if a station sends one, describes
  // one file of many and gives no length.
  if (mp3_) {
    Mp3Padding pad = ReadMp3Padding(bridge_.prefix);
    bool trimmed = pad.found && st->start_time != AV_NOPTS_VALUE && st->start_time > 0;
    if (length_ > 0 && trimmed && exact_length_) {
      length_ = std::max<std::int64_t>(length_ - pad.start - pad.end, 0);
    }
  }

  std::int64_t bits = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : dec_->bit_rate;
  if (bits <= 0) bits = fmt_->bit_rate;
  if (bits <= 0 && length_ > 0 && reader_->Size() > 0) {
    bits = av_rescale(reader_->Size() * 8, rate, length_);
  }
  bitrate_ = bits > 0 ? static_cast<float>(bits) / 1000.0f : 0.0f;

  int raw =
      dec_->bits_per_raw_sample > 0 ? dec_->bits_per_raw_sample : st->codecpar->bits_per_raw_sample;
  if (raw <= 0) raw = av_get_bytes_per_sample(dec_->sample_fmt) * 8;
  original_bits_ = raw > 0 ? static_cast<DWORD>(raw) : 0;

  // A lossy decoder needs some frames before the target after a seek to settle.
  const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
  bool lossless =
      desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY);
  if (!lossless) {
    std::int64_t codec_preroll =
        st->codecpar->seek_preroll > 0 && st->codecpar->sample_rate > 0
            ? av_rescale(st->codecpar->seek_preroll, rate, st->codecpar->sample_rate)
            : 0;
    preroll_ = std::max<std::int64_t>(codec_preroll, rate / 10);
  }
  // Ogg: FFmpeg labels the packets of the page a seek lands on from the seek itself, wrongly
  // on the last page (and after its index grew); from the next page on the labels come from
  // the page granules. Landing a few seconds early crosses a page boundary before the target.
  if (FormatIs(fmt_, "ogg")) preroll_ = std::max<std::int64_t>(preroll_, std::int64_t(rate) * 6);

  // Container metadata as FFmpeg names it, for the kinds that come from the container.
  DWORD dict_kind = 0;
  if (FormatIs(fmt_, "mp4")) dict_kind = TAG_MP4;
  if (FormatIs(fmt_, "asf")) dict_kind = TAG_WMA;
  if (FormatIs(fmt_, "wav")) dict_kind = TAG_RIFF_INFO;
  if (FormatIs(fmt_, "ape") || FormatIs(fmt_, "wv")) dict_kind = TAG_APE;
  if (dict_kind) {
    std::vector<std::string> texts, seen;
    AddDictionary(fmt_->metadata, &texts, &seen);
    AddDictionary(st->metadata, &texts, &seen);
    std::vector<char> block = JoinTagTexts(texts);
    if (!block.empty()) fixed_tags_[dict_kind] = std::move(block);
  }
  // Without a file to read again, the tags at the stream's start come from the copy kept.
  if (tag_path_.empty()) {
    const auto& p = bridge_.prefix;
    std::vector<char> id3 = Id3v2BlockFromBytes(p.data(), p.size());
    if (!id3.empty()) fixed_tags_[TAG_ID3V2] = std::move(id3);
    std::vector<char> ogg = VorbisCommentBlockFromBytes(p.data(), p.size());
    if (!ogg.empty()) fixed_tags_[TAG_OGG] = std::move(ogg);
  }
}

// The container's chapter list (MP4 Nero chapters or a QuickTime chapter track, Matroska,
// Ogg CHAPTER comments) in seconds as the container counts them. They are not moved by the
// first frame's timestamp: that is where a decoder's first output is labelled (Vorbis in
// Matroska: after the first block, which gives no sound), not where the heard audio begins.
// Marks without a usable start are dropped; the rest are sorted and capped at kMaxChapters.
void FfmpegSource::ReadChapters() {
  for (unsigned i = 0; i < fmt_->nb_chapters && chapters_.size() < kMaxChapters; ++i) {
    const AVChapter* c = fmt_->chapters[i];
    if (!c || c->time_base.num <= 0 || c->time_base.den <= 0 || c->start == AV_NOPTS_VALUE) {
      continue;
    }
    const double start = c->start * av_q2d(c->time_base);
    if (!std::isfinite(start) || start < 0) continue;
    const double end = c->end == AV_NOPTS_VALUE ? -1 : c->end * av_q2d(c->time_base);
    ChapterMark mark;
    mark.start = start;
    mark.end = std::isfinite(end) && end >= start ? end : -1;
    const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
    if (title && title->value) mark.title = title->value;
    chapters_.push_back(std::move(mark));
  }
  std::stable_sort(chapters_.begin(), chapters_.end(),
                   [](const ChapterMark& a, const ChapterMark& b) { return a.start < b.start; });
}

std::vector<char> FfmpegSource::Tags(DWORD kind) const {
  auto fixed = [&]() -> std::vector<char> {
    auto it = fixed_tags_.find(kind);
    return it == fixed_tags_.end() ? std::vector<char>() : it->second;
  };
  bool from_file = kind == TAG_ID3V2 || kind == TAG_ID3 || kind == TAG_OGG || kind == TAG_APE;
  if (!from_file || tag_path_.empty()) return fixed();

  // Read from the file through its own handle, never through the decoder's input.
  std::lock_guard<std::mutex> lock(tag_mutex_);
  auto it = file_tags_.find(kind);
  if (it != file_tags_.end()) return it->second;
  std::vector<char> block;
  switch (kind) {
    case TAG_ID3V2:
      block = ReadId3v2Block(tag_path_);
      break;
    case TAG_ID3:
      block = ReadId3v1Block(tag_path_);
      break;
    case TAG_OGG:
      block = ReadVorbisCommentBlock(tag_path_);
      break;
    case TAG_APE:
      block = ReadApeBlock(tag_path_);
      if (block.empty()) block = fixed();
      break;
  }
  return file_tags_[kind] = std::move(block);
}

// ==== Entry points =============================================================================

std::unique_ptr<Source> OpenFfmpegFile(const std::string& path, std::uint64_t offset,
                                       std::uint64_t length, int* error) {
  int err = ERROR_OK;
  std::unique_ptr<ByteReader> reader = OpenFileReader(path, offset, length, &err);
  if (reader) {
    // A byte range is a stream inside the file: its tags come from its own start.
    std::string tag_path = offset == 0 && length == 0 ? path : std::string();
    auto source = std::make_unique<FfmpegSource>(std::move(reader), tag_path);
    err = source->Open(path, "");
    if (err == ERROR_OK) return source;
  }
  if (error) *error = err;
  return nullptr;
}

std::unique_ptr<Source> OpenFfmpegReader(std::unique_ptr<ByteReader> reader,
                                         const std::string& name_hint, const std::string& mime_type,
                                         int* error) {
  int err = ERROR_FILEOPEN;
  if (reader) {
    auto source = std::make_unique<FfmpegSource>(std::move(reader), std::string());
    err = source->Open(name_hint, mime_type);
    if (err == ERROR_OK) return source;
  }
  if (error) *error = err;
  return nullptr;
}

}  // namespace audio::detail

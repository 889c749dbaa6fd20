// Decoding and seeking an opened FFmpeg stream: packets to the decoder, frames converted to
// interleaved float at the stream's opening format, the frames before a seek target dropped
// (or a late landing filled with silence), and the bitrate watched packet by packet. Runs on
// the thread that reads the stream.
#include <algorithm>
#include <cstring>

#include "ffmpeg_decoder.h"

namespace audio::detail {

ReadResult FfmpegSource::Read(float* out, int frames, bool wait) {
  (void)wait;  // the input blocks by itself; a network reader bounds it with its time-out
  ReadResult result;
  const int ch = format_.channels;
  while (result.frames < frames) {
    if (past_end_ || (exact_length_ && position_ >= length_)) {
      result.ended = true;
      break;
    }
    std::size_t avail = (pending_.size() - pending_at_) / ch;
    if (avail == 0) {
      if (!FillPending()) {
        result.ended = true;
        break;
      }
      continue;
    }
    std::int64_t n = std::min<std::int64_t>(avail, frames - result.frames);
    if (exact_length_) n = std::min(n, length_ - position_);
    std::memcpy(out + std::size_t(result.frames) * ch, pending_.data() + pending_at_,
                std::size_t(n) * ch * sizeof(float));
    pending_at_ += std::size_t(n) * ch;
    position_ += n;
    result.frames += static_cast<int>(n);
  }
  return result;
}

// Decodes until new samples are pending; false at the end of the stream.
bool FfmpegSource::FillPending() {
  pending_.clear();
  pending_at_ = 0;
  while (!drained_) {
    int r = avcodec_receive_frame(dec_, frame_);
    if (r == 0) {
      errors_ = 0;
      bool got = TakeFrame();
      av_frame_unref(frame_);
      if (got) return true;
    } else if (r == AVERROR_EOF) {
      drained_ = true;
    } else if (r == AVERROR(EAGAIN)) {
      if (input_done_) {
        drained_ = true;  // a decoder that will not confirm its end
      } else {
        FeedPacket();
      }
    } else if (++errors_ >= kMaxConsecutiveErrors) {  // a frame that failed is skipped
      drained_ = true;
    }
  }
  return false;
}

// Gives the decoder the next packet of our stream, or the end of the input.
void FfmpegSource::FeedPacket() {
  int r = av_read_frame(fmt_, pkt_);
  if (r < 0) {
    // A damaged stretch of the file may fail a read or two; an I/O error or the end does not
    // come back.
    if (r == AVERROR_EOF || avio_feof(fmt_->pb) || bridge_.read_error ||
        ++errors_ >= kMaxConsecutiveErrors) {
      avcodec_send_packet(dec_, nullptr);
      input_done_ = true;
    }
    return;
  }
  if (pkt_->stream_index == stream_) {
    NoteBitrate(pkt_);
    avcodec_send_packet(dec_, pkt_);  // a packet the decoder rejects is skipped
  }
  av_packet_unref(pkt_);
}

// Watches the bitrate packet by packet: MP3 frames carry their bitrate in the header; other
// codecs show it as bytes per sample.
void FfmpegSource::NoteBitrate(const AVPacket* pkt) {
  if (vbr_.load(std::memory_order_relaxed) || pkt->size <= 0) return;
  double rate;
  if (mp3_) {
    if (pkt->size < 4 || pkt->data[0] != 0xff) return;
    rate = pkt->data[2] >> 4;
  } else {
    if (pkt->duration <= 0) return;
    rate = double(pkt->size) / double(pkt->duration);
  }
  if (++packets_seen_ == 1) {
    packet_rate_min_ = packet_rate_max_ = rate;
    return;
  }
  packet_rate_min_ = std::min(packet_rate_min_, rate);
  packet_rate_max_ = std::max(packet_rate_max_, rate);
  if (packet_rate_max_ > packet_rate_min_ * 1.1) vbr_.store(true, std::memory_order_relaxed);
}

bool FfmpegSource::ConfigureConverter(const AVFrame* frame) {
  if (swr_ && frame->format == swr_in_format_ && frame->sample_rate == swr_in_rate_ &&
      av_channel_layout_compare(&frame->ch_layout, &swr_in_layout_) == 0) {
    return true;
  }
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, frame->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
    return false;
  }
  swr_free(&swr_);
  // Same rate and layout as the output except after a change inside the stream (chained Ogg),
  // which is converted to the format the stream opened with.
  int r = swr_alloc_set_opts2(&swr_, &out_layout_, AV_SAMPLE_FMT_FLT, format_.rate, &in,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                              nullptr);
  if (r < 0 || swr_init(swr_) < 0) {
    swr_free(&swr_);
    av_channel_layout_uninit(&in);
    return false;
  }
  av_channel_layout_uninit(&swr_in_layout_);
  swr_in_layout_ = in;  // takes over its storage
  swr_in_format_ = frame->format;
  swr_in_rate_ = frame->sample_rate;
  return true;
}

// Converts frame_ into pending_; after a seek, drops what lies before the target. False when
// nothing of the frame is kept.
bool FfmpegSource::TakeFrame() {
  const int nb = frame_->nb_samples;
  if (nb <= 0 || frame_->ch_layout.nb_channels <= 0 || !ConfigureConverter(frame_)) return false;
  const int ch = format_.channels;
  std::int64_t skip = 0, gap = 0;
  if (seeking_) {
    std::int64_t ts = frame_->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame_->pts;
    std::int64_t start = ts != AV_NOPTS_VALUE ? av_rescale_q(ts - origin_pts_, time_base_,
                                                             AVRational{1, format_.rate})
                                              : seek_cursor_;
    if (start < 0 && ts == AV_NOPTS_VALUE) start = seek_target_;  // no way to tell: take it
    if (start + nb <= seek_target_) {
      seek_cursor_ = start + nb;
      return false;
    }
    skip = std::max<std::int64_t>(0, seek_target_ - start);
    // A seek that landed after the target is filled with silence (up to a second), so that
    // positions stay true.
    gap = std::min<std::int64_t>(std::max<std::int64_t>(0, start - seek_target_), format_.rate);
    seeking_ = false;
  }
  int capacity = swr_get_out_samples(swr_, nb);
  if (capacity <= 0) return false;
  pending_.resize(std::size_t(gap + capacity) * ch);
  std::fill(pending_.begin(), pending_.begin() + gap * ch, 0.0f);
  auto* dst = reinterpret_cast<std::uint8_t*>(pending_.data() + gap * ch);
  int got = swr_convert(swr_, &dst, capacity,
                        const_cast<const std::uint8_t**>(frame_->extended_data), nb);
  if (got < 0) got = 0;
  pending_.resize(std::size_t(gap + got) * ch);
  pending_at_ = std::size_t(std::min<std::int64_t>(skip, got)) * ch;
  return pending_at_ < pending_.size();
}

bool FfmpegSource::Seek(std::int64_t frame, int* error) {
  auto fail = [&](int code) {
    if (error) *error = code;
    return false;
  };
  if (frame < 0) return fail(ERROR_POSITION);
  if (!seekable_) return frame == position_ && !seeking_ ? true : fail(ERROR_NOTFILE);
  if (length_ >= 0 && frame >= length_) {
    // Allowed: the next Read reports the end.
    pending_.clear();
    pending_at_ = 0;
    past_end_ = true;
    seeking_ = false;
    position_ = frame;
    return true;
  }
  // The preroll may reach before the first frame: packets of encoder delay (AAC priming) lie
  // there, and a decoder that starts on them gives the first frames as they first came.
  std::int64_t ts =
      origin_pts_ + av_rescale_q(frame - preroll_, AVRational{1, format_.rate}, time_base_);
  bridge_.seek_failed = false;
  int r = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  if (r < 0 && ts < origin_pts_) {  // this demuxer knows nothing before the start
    ts = origin_pts_;
    r = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  }
  if (r < 0) r = avformat_seek_file(fmt_, stream_, INT64_MIN, ts, ts, 0);
  if (r < 0) return fail(bridge_.seek_failed ? ERROR_NOTFILE : ERROR_POSITION);
  pending_.clear();
  pending_at_ = 0;
  avcodec_flush_buffers(dec_);
  if (swr_) swr_init(swr_);  // drops samples a rate conversion may hold
  input_done_ = drained_ = past_end_ = false;
  errors_ = 0;
  seeking_ = true;
  seek_target_ = frame;
  seek_cursor_ = -1;
  position_ = frame;
  return true;
}

}  // namespace audio::detail

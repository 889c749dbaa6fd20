// Separating a Shoutcast/Icecast stream into its audio and its metadata: after every `metaint`
// audio bytes the server sends one length byte (the block's size in 16-byte units, 0 for none)
// and then that many bytes of "StreamTitle='...';" text. Bytes may arrive split anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace net {

class IcyDemuxer {
 public:
  // `metaint` 0 (or less): the stream carries no metadata, every byte is audio.
  explicit IcyDemuxer(int metaint = 0) { Reset(metaint); }

  // Starts over at the beginning of a response with the given interval.
  void Reset(int metaint) {
    metaint_ = metaint > 0 ? metaint : 0;
    state_ = State::Audio;
    count_ = 0;
    block_.clear();
  }

  // Takes `n` more bytes of the body. `audio(const std::uint8_t*, std::size_t)` receives each run
  // of audio bytes and returns false to stop (Feed then returns false at once); `meta(std::string)`
  // receives each complete, non-empty metadata block.
  template <typename Audio, typename Meta>
  bool Feed(const std::uint8_t* p, std::size_t n, Audio&& audio, Meta&& meta) {
    while (n > 0) {
      if (metaint_ == 0 || state_ == State::Audio) {
        std::size_t take = metaint_ > 0 ? std::min<std::size_t>(n, metaint_ - count_) : n;
        if (!audio(p, take)) return false;
        p += take;
        n -= take;
        if (metaint_ > 0 && (count_ += static_cast<int>(take)) == metaint_) state_ = State::Length;
      } else if (state_ == State::Length) {
        count_ = *p * 16;
        ++p;
        --n;
        block_.clear();
        state_ = count_ ? State::Block : State::Audio;
      } else {
        std::size_t take = std::min<std::size_t>(n, count_);
        block_.append(reinterpret_cast<const char*>(p), take);
        p += take;
        n -= take;
        if ((count_ -= static_cast<int>(take)) == 0) {
          meta(std::exchange(block_, std::string()));
          state_ = State::Audio;
        }
      }
    }
    return true;
  }

 private:
  enum class State { Audio, Length, Block };
  int metaint_ = 0;
  State state_ = State::Audio;
  int count_ = 0;  // audio bytes since the last block, or block bytes still expected
  std::string block_;
};

}  // namespace net

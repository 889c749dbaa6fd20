// Fuzzes the separation of an internet-radio stream into audio and metadata blocks. The first
// two bytes choose the metadata interval and the rest is the body. The same body fed whole and
// fed in pieces (cut where the input says) must give the same audio bytes and the same blocks;
// every block is a whole number of 16-byte units, and no byte is lost or invented.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "icy_demuxer.h"

namespace {

struct Output {
  std::string audio;
  std::vector<std::string> blocks;
};

Output Demux(int metaint, const std::uint8_t* body, std::size_t size, const std::uint8_t* cuts,
             std::size_t cut_count) {
  net::IcyDemuxer demuxer(metaint);
  Output out;
  auto audio = [&](const std::uint8_t* p, std::size_t n) {
    out.audio.append(reinterpret_cast<const char*>(p), n);
    return true;
  };
  auto meta = [&](std::string block) { out.blocks.push_back(std::move(block)); };
  std::size_t pos = 0, k = 0;
  while (pos < size) {
    std::size_t piece = cut_count ? 1 + cuts[k++ % cut_count] % 64 : size - pos;
    piece = std::min(piece, size - pos);
    FUZZ_CHECK(demuxer.Feed(body + pos, piece, audio, meta));
    pos += piece;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int metaint = (data[0] | (data[1] << 8)) % 2048;  // 0: no metadata
  const std::uint8_t* body = data + 2;
  const std::size_t body_size = size - 2;

  Output whole = Demux(metaint, body, body_size, nullptr, 0);
  Output pieces = Demux(metaint, body, body_size, body, body_size);
  FUZZ_CHECK(whole.audio == pieces.audio);
  FUZZ_CHECK(whole.blocks == pieces.blocks);

  std::size_t block_bytes = 0;
  for (const std::string& block : whole.blocks) {
    FUZZ_CHECK(!block.empty() && block.size() % 16 == 0 && block.size() <= 255 * 16);
    block_bytes += block.size();
  }
  FUZZ_CHECK(whole.audio.size() + block_bytes <= body_size);
  if (metaint == 0) {
    FUZZ_CHECK(whole.audio.size() == body_size && whole.blocks.empty());
  } else {
    // Every full interval of audio is followed by one length byte (unless the body ends there).
    FUZZ_CHECK(whole.audio.size() <= (body_size / (static_cast<std::size_t>(metaint) + 1) + 1) *
                                         static_cast<std::size_t>(metaint));
  }
  return 0;
}

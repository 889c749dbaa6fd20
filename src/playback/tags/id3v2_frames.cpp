// Walks the frames of ID3v2 tags: the tag header, the extended header, the frame headers of
// every version, their format flags, and unsynchronisation.
#include "id3v2_frames.h"

#include <algorithm>
#include <cstdint>

#include "byte_readers.h"

namespace tags {

namespace {

constexpr unsigned char kTagUnsynchronised = 0x80;  // tag header flag, every version
constexpr unsigned char kTagExtendedHeader = 0x40;  // tag header flag, versions 2.3 and 2.4

// The second flag byte of a version 2.3 frame header.
constexpr unsigned char kV3Compressed = 0x80;
constexpr unsigned char kV3Encrypted = 0x40;
constexpr unsigned char kV3GroupByte = 0x20;

// The second flag byte of a version 2.4 frame header.
constexpr unsigned char kV4GroupByte = 0x40;
constexpr unsigned char kV4Compressed = 0x08;
constexpr unsigned char kV4Encrypted = 0x04;
constexpr unsigned char kV4Unsynchronised = 0x02;
constexpr unsigned char kV4DataLength = 0x01;  // a 4-byte synchsafe length precedes the data

std::size_t FrameHeaderSize(int version) { return version == 2 ? 6 : 10; }

// Unsynchronised bytes never hold FF followed by a byte of E0 or more: that is the false sync
// the scheme breaks up. Some writers set the flag without applying the scheme; where such a pair
// shows it, the bytes are read as stored.
bool AppliedUnsynchronisation(std::string_view stored) {
  for (std::size_t i = 0; i + 1 < stored.size(); ++i) {
    if (stored[i] == '\xFF' && static_cast<unsigned char>(stored[i + 1]) >= 0xE0) return false;
  }
  return true;
}

// `stored` undone into `buffer` when it was unsynchronised, else as it is.
std::string_view Undone(std::string_view stored, std::string* buffer) {
  if (!AppliedUnsynchronisation(stored)) return stored;
  *buffer = UndoUnsynchronisation(stored);
  return *buffer;
}

}  // namespace

std::string UndoUnsynchronisation(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    out += stored[i];
    if (stored[i] == '\xFF' && i + 1 < stored.size() && stored[i + 1] == '\0') ++i;
  }
  return out;
}

Id3v2FrameWalker::Id3v2FrameWalker(std::string_view tag) {
  if (tag.size() < 10 || tag.substr(0, 3) != "ID3") return;
  const int version = static_cast<unsigned char>(tag[3]);
  if (version < 2 || version > 4) return;
  const unsigned char flags = static_cast<unsigned char>(tag[5]);
  std::string_view body =
      tag.substr(10, std::min<std::size_t>(tag.size() - 10, bytes::Synchsafe32(&tag[6])));
  if (flags & kTagUnsynchronised) {
    // Versions 2.2 and 2.3 unsynchronise the tag as a whole, frame sizes counting the bytes
    // as written; version 2.4 does it frame by frame, sizes counting the bytes as stored.
    if (version < 4) {
      body = Undone(body, &undone_tag_);
    } else {
      every_frame_unsynchronised_ = true;
    }
  }
  if (version > 2 && (flags & kTagExtendedHeader)) {
    if (body.size() < 4) return;
    // Its size field counts itself in version 2.4, not in version 2.3.
    pos_ = version < 4 ? std::size_t(bytes::BigEndian32(body.data())) + 4
                       : std::size_t(bytes::Synchsafe32(body.data()));
  }
  version_ = version;
  frames_ = body;
}

Id3v2FrameWalker::Id3v2FrameWalker(std::string_view frames, int version) {
  if (version < 2 || version > 4) return;
  version_ = version;
  frames_ = frames;
}

bool Id3v2FrameWalker::Next(Id3v2FrameView* frame) {
  if (version_ == 0) return false;
  const std::size_t header = FrameHeaderSize(version_);
  if (pos_ >= frames_.size() || frames_.size() - pos_ < header) return false;
  const char* f = frames_.data() + pos_;
  if (f[0] == 0) return false;  // padding
  std::size_t size;
  if (version_ == 2) {
    size = bytes::BigEndian24(f + 3);
  } else {
    size = version_ == 4 ? bytes::Synchsafe32(f + 4) : bytes::BigEndian32(f + 4);
  }
  if (size == 0 || size > frames_.size() - pos_ - header) return false;
  frame->id = std::string_view(f, version_ == 2 ? 3 : 4);
  frame->readable = true;
  const std::string_view stored = frames_.substr(pos_ + header, size);
  frame->data =
      version_ == 2 ? stored : Content(stored, static_cast<unsigned char>(f[9]), &frame->readable);
  pos_ += header + size;
  return true;
}

std::string_view Id3v2FrameWalker::Content(std::string_view stored, unsigned char flags,
                                           bool* readable) {
  std::size_t skip = 0;
  std::string_view data = stored;
  if (version_ == 3) {
    if (flags & (kV3Compressed | kV3Encrypted)) {
      *readable = false;
      return {};
    }
    if (flags & kV3GroupByte) skip += 1;
  } else {
    if (flags & (kV4Compressed | kV4Encrypted)) {
      *readable = false;
      return {};
    }
    // Everything after the frame header was unsynchronised, group byte and length included.
    if ((flags & kV4Unsynchronised) || every_frame_unsynchronised_)
      data = Undone(stored, &undone_frame_);
    if (flags & kV4GroupByte) skip += 1;
    if (flags & kV4DataLength) skip += 4;
  }
  return skip < data.size() ? data.substr(skip) : std::string_view();
}

}  // namespace tags

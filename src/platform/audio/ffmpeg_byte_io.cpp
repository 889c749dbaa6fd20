// The byte-reader bridge: FFmpeg's I/O callbacks over a ByteReader (keeping a copy of the
// stream's start while it opens), and local files as ByteReaders read with pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config.h"
#include "ffmpeg_decoder.h"

namespace audio::detail {

namespace {

// ==== Local files as ByteReaders ===============================================================

// A byte range of a local file; reads with pread, so it keeps no shared file position.
class FileReader final : public ByteReader {
 public:
  ~FileReader() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // ERROR_OK, ERROR_FILEOPEN (cannot open, not a regular file) or ERROR_FILEFORM (empty range).
  // Why a file does not open goes to the log: the error code alone cannot tell a missing file
  // from one we may not read.
  int Open(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Log("File: cannot open " + path + ": " + std::strerror(errno));
      return ERROR_FILEOPEN;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Log("File: " + path + " is not a regular file");
      return ERROR_FILEOPEN;
    }
    std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
    if (offset >= file_size) return ERROR_FILEFORM;
    base_ = static_cast<std::int64_t>(offset);
    std::uint64_t avail = file_size - offset;
    size_ = static_cast<std::int64_t>(length == 0 ? avail : std::min(length, avail));
    return ERROR_OK;
  }
  int Read(std::uint8_t* buffer, int size) override {
    std::int64_t left = size_ - pos_;
    if (left <= 0 || size <= 0) return 0;
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, static_cast<std::size_t>(std::min<std::int64_t>(size, left)),
                  static_cast<off_t>(base_ + pos_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    pos_ += n;
    return static_cast<int>(n);
  }
  bool Seek(std::int64_t offset) override {
    if (offset < 0 || offset > size_) return false;
    pos_ = offset;
    return true;
  }
  std::int64_t Size() const override { return size_; }

 private:
  int fd_ = -1;
  std::int64_t base_ = 0;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ByteReader> OpenFileReader(const std::string& path, std::uint64_t offset,
                                           std::uint64_t length, int* error) {
  auto reader = std::make_unique<FileReader>();
  int err = reader->Open(path, offset, length);
  if (err != ERROR_OK) {
    if (error) *error = err;
    return nullptr;
  }
  return reader;
}

// ==== The AVIOContext bridge ===================================================================

void AvioBridge::Capture(const std::uint8_t* buf, int n) {
  std::size_t have = prefix.size();
  if (!capturing || pos > static_cast<std::int64_t>(have) ||
      pos + n <= static_cast<std::int64_t>(have)) {
    return;
  }
  std::size_t from = have - static_cast<std::size_t>(pos);
  std::size_t take = std::min<std::size_t>(n - from, kPrefixCapBytes - have);
  prefix.insert(prefix.end(), buf + from, buf + from + take);
}

int AvioBridge::ReadPacket(void* opaque, std::uint8_t* buf, int size) {
  auto* b = static_cast<AvioBridge*>(opaque);
  int n = b->reader->Read(buf, size);
  if (n < 0) {
    b->read_error = true;
    return AVERROR(EIO);
  }
  if (n == 0) return AVERROR_EOF;
  b->Capture(buf, n);
  b->pos += n;
  return n;
}

std::int64_t AvioBridge::SeekTo(void* opaque, std::int64_t offset, int whence) {
  auto* b = static_cast<AvioBridge*>(opaque);
  whence &= ~AVSEEK_FORCE;
  std::int64_t size = b->reader->Size();
  if (whence == AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
  std::int64_t target;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    target = b->pos + offset;
  } else if (whence == SEEK_END && size >= 0) {
    target = size + offset;
  } else {
    return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  if (target == b->pos) return target;
  // While opening, a skip forward over the stream's start is read through, so the copy of
  // the start stays whole (a demuxer skipping a large ID3v2 frame, for one).
  if (b->capturing && target > b->pos && b->pos == static_cast<std::int64_t>(b->prefix.size()) &&
      target <= static_cast<std::int64_t>(kPrefixCapBytes)) {
    std::uint8_t scratch[8192];
    while (b->pos < target) {
      int want = static_cast<int>(std::min<std::int64_t>(sizeof scratch, target - b->pos));
      int n = b->reader->Read(scratch, want);
      if (n <= 0) break;
      b->Capture(scratch, n);
      b->pos += n;
    }
    if (b->pos == target) return target;
  }
  if (!b->reader->Seek(target)) {
    b->seek_failed = true;
    return AVERROR(EIO);
  }
  b->pos = target;
  return target;
}

}  // namespace audio::detail

// Integers read from bytes in the orders file formats store them: big- and little-endian, and the
// synchsafe integers of ID3v2 (seven bits per byte). Callers check that the bytes are there.
#pragma once

#include <cstdint>

namespace bytes {

inline std::uint32_t BigEndian24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]);
}
inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}
inline std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// ID3v2's 28-bit synchsafe integer: four bytes of seven bits, most significant first. The high
// bit of each byte is ignored (IsSynchsafe32 tells whether it was clear, as it must be).
inline std::uint32_t Synchsafe32(const std::uint8_t* p) {
  return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
         std::uint32_t(p[2] & 0x7F) << 7 | std::uint32_t(p[3] & 0x7F);
}
inline bool IsSynchsafe32(const std::uint8_t* p) {
  return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0;
}

// The same over text buffers (std::string, std::vector<char>), whose char may be signed.
inline const std::uint8_t* Unsigned(const char* p) {
  return reinterpret_cast<const std::uint8_t*>(p);
}
inline std::uint32_t BigEndian24(const char* p) { return BigEndian24(Unsigned(p)); }
inline std::uint32_t BigEndian32(const char* p) { return BigEndian32(Unsigned(p)); }
inline std::uint32_t Synchsafe32(const char* p) { return Synchsafe32(Unsigned(p)); }

}  // namespace bytes

// Small helpers over PE bytes for tests: field offsets and an independent PE checksum.
#pragma once

#include <cstdint>
#include <vector>

namespace pebytes {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::size_t PeHeader(const Bytes& b) { return U32(b, 60); }
inline std::size_t CheckSumAt(const Bytes& b) { return PeHeader(b) + 88; }
inline bool IsPlus(const Bytes& b) { return b[PeHeader(b) + 24] == 0x0b && b[PeHeader(b) + 25] == 0x02; }
inline std::size_t CertDirAt(const Bytes& b) { return PeHeader(b) + (IsPlus(b) ? 168 : 152); }

// The classic PE checksum: 16-bit words with end-around carry, CheckSum counted as 0, plus the
// length; a trailing odd byte is left out, as the checker leaves it out.
inline std::uint32_t Checksum(const Bytes& b) {
  const std::size_t skip = CheckSumAt(b);
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    std::uint32_t word = b[i] | b[i + 1] << 8;
    if (i == skip || i == skip + 2) word = 0;
    sum += word;
    sum = (sum + (sum >> 16)) & 0xFFFF;
  }
  return sum + static_cast<std::uint32_t>(i);
}

inline void FixChecksum(Bytes& b) { SetU32(b, CheckSumAt(b), Checksum(b)); }

}  // namespace pebytes

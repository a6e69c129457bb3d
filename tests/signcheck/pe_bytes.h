// Small helpers over PE bytes for tests: field offsets and an independent PE checksum.
#pragma once

#include <algorithm>
#include <cstddef>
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

// Replaces the certificate table at the end of a signed image with one entry holding der (a
// PKCS #7 signature), padded to 8 bytes, and makes the directory entry and the checksum right.
inline void ReplaceSignature(Bytes& b, const Bytes& der) {
  const std::size_t table = U32(b, CertDirAt(b));
  const std::uint32_t length = static_cast<std::uint32_t>((8 + der.size() + 7) & ~std::size_t{7});
  b.resize(table);
  b.resize(table + length, 0);
  SetU32(b, table, length);
  b[table + 4] = 0x00;  // revision 0x0200
  b[table + 5] = 0x02;
  b[table + 6] = 0x02;  // PKCS #7 signed data
  b[table + 7] = 0x00;
  std::copy(der.begin(), der.end(), b.begin() + static_cast<std::ptrdiff_t>(table + 8));
  SetU32(b, CertDirAt(b) + 4, length);
  FixChecksum(b);
}

}  // namespace pebytes

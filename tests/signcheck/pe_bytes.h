// Small helpers over PE bytes for tests: field offsets and an independent PE checksum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// Certificate types of a certificate-table entry.
inline constexpr std::uint16_t kX509Certificate = 1;
inline constexpr std::uint16_t kPkcs7SignedData = 2;

// A certificate-table entry (WIN_CERTIFICATE): dwLength, wRevision, wCertificateType, then the
// content. dwLength is the entry's own size unless given.
inline Bytes Entry(std::uint16_t type, const Bytes& content,
                   std::optional<std::uint32_t> length = {}, std::uint16_t revision = 0x0200) {
  Bytes entry(8);
  SetU32(entry, 0, length.value_or(static_cast<std::uint32_t>(8 + content.size())));
  entry[4] = static_cast<std::uint8_t>(revision);
  entry[5] = static_cast<std::uint8_t>(revision >> 8);
  entry[6] = static_cast<std::uint8_t>(type);
  entry[7] = static_cast<std::uint8_t>(type >> 8);
  entry.insert(entry.end(), content.begin(), content.end());
  return entry;
}

inline std::size_t RoundUpTo8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// b with zero bytes appended up to a multiple of 8 bytes.
inline Bytes PadTo8(Bytes b) {
  b.resize(RoundUpTo8(b.size()), 0);
  return b;
}

// Replaces the certificate table at the end of a signed image with one entry holding der (a
// PKCS #7 signature), padded to 8 bytes, and makes the directory entry and the checksum right.
inline void ReplaceSignature(Bytes& b, const Bytes& der) {
  const std::size_t table = U32(b, CertDirAt(b));
  const auto length = static_cast<std::uint32_t>(RoundUpTo8(8 + der.size()));
  const Bytes entry = PadTo8(Entry(kPkcs7SignedData, der, length));
  b.resize(table);
  b.insert(b.end(), entry.begin(), entry.end());
  SetU32(b, CertDirAt(b) + 4, length);
  FixChecksum(b);
}

}  // namespace pebytes

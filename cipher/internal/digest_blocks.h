// The buffering and final padding shared by SHA-256 and HAS-160: both count message bits in two
// 32-bit words, compress 64-byte blocks, and end with 0x80, zeros and the 64-bit bit count.
#pragma once

#include <cstdint>
#include <cstring>

#include "cipher/internal/byte_order.h"

namespace cipher_internal {

struct DigestCounter {
  std::uint32_t& low;
  std::uint32_t& high;
};

// Hashes `length` bytes: completes a partly filled buffer first, compresses whole blocks straight
// from the caller's data and keeps the rest in the buffer. `compress` takes a 64-byte block.
template <class Compress>
void DigestUpdate(DigestCounter count, std::uint8_t* buffer, const std::uint8_t* data,
                  std::uint32_t length, Compress compress) {
  if (length == 0) return;
  std::uint32_t index = (count.low >> 3) & 63;
  const std::uint32_t oldLow = count.low;
  count.low += length << 3;
  if (count.low < oldLow) ++count.high;
  count.high += length >> 29;

  if (index > 0) {
    const std::uint32_t room = 64 - index;
    if (length < room) {
      std::memcpy(buffer + index, data, length);
      return;
    }
    std::memcpy(buffer + index, data, room);
    compress(buffer);
    data += room;
    length -= room;
  }
  for (; length >= 64; length -= 64, data += 64) compress(data);
  if (length > 0) std::memcpy(buffer, data, length);
}

// Appends 0x80, zeros and the bit count (big- or little-endian, as the digest defines it) and
// compresses the last one or two blocks.
template <class Compress>
void DigestPad(std::uint32_t countLow, std::uint32_t countHigh, std::uint8_t* buffer,
               bool bigEndianCount, Compress compress) {
  const std::uint32_t index = (countLow >> 3) & 63;
  buffer[index] = 0x80;
  if (index > 55) {
    std::memset(buffer + index + 1, 0, 63 - index);
    compress(buffer);
    std::memset(buffer, 0, 56);
  } else {
    std::memset(buffer + index + 1, 0, 55 - index);
  }
  if (bigEndianCount) {
    StoreBe32(buffer + 56, countHigh);
    StoreBe32(buffer + 60, countLow);
  } else {
    StoreLe32(buffer + 56, countLow);
    StoreLe32(buffer + 60, countHigh);
  }
  compress(buffer);
}

}  // namespace cipher_internal

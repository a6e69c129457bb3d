// Loads and stores of 32-bit words in a fixed byte order, for the ciphers and digests whose
// definitions fix the order. Memory is accessed through memcpy so that unaligned buffers are fine
// and the compiler can turn each call into one load or store plus a byte swap.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace cipher_internal {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

inline std::uint32_t ByteSwap32(std::uint32_t x) { return __builtin_bswap32(x); }

inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return std::endian::native == std::endian::little ? ByteSwap32(x) : x;
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return std::endian::native == std::endian::big ? ByteSwap32(x) : x;
}

inline void StoreBe32(std::uint8_t* p, std::uint32_t x) {
  if (std::endian::native == std::endian::little) x = ByteSwap32(x);
  std::memcpy(p, &x, 4);
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t x) {
  if (std::endian::native == std::endian::big) x = ByteSwap32(x);
  std::memcpy(p, &x, 4);
}

}  // namespace cipher_internal

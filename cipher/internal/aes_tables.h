// AES constant tables, derived at compile time from the FIPS 197 S-box (itself the affine map of
// the multiplicative inverse in GF(2^8)). Columns are 32-bit words whose lowest byte is the
// first byte of the column.
//
//   forward[i]     S-box combined with MixColumns, for the byte in row i
//   forwardLast[i] the S-box value alone, placed in row i (last round, SubWord)
//   inverse[i]     inverse S-box combined with InvMixColumns, for the byte in row i
//   inverseLast[i] the inverse S-box value alone, placed in row i
//   invMix[i]      InvMixColumns alone, for turning round keys into decryption round keys
#pragma once

#include <cstdint>

namespace cipher_internal {

struct AesTables {
  std::uint32_t forward[4][256];
  std::uint32_t forwardLast[4][256];
  std::uint32_t inverse[4][256];
  std::uint32_t inverseLast[4][256];
  std::uint32_t invMix[4][256];
};

namespace aes_build {

constexpr std::uint8_t Times2(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b; b >>= 1, a = Times2(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

constexpr std::uint8_t RotateLeft8(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return b0 | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 24);
}

constexpr std::uint32_t RotateLeft32(std::uint32_t x, int n) {
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

constexpr AesTables Build() {
  // Powers and logarithms of the generator 3 give the inverses in 256 steps.
  std::uint8_t power[256] = {};
  std::uint8_t log[256] = {};
  std::uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    log[x] = static_cast<std::uint8_t>(i);
    x = static_cast<std::uint8_t>(x ^ Times2(x));
  }
  std::uint8_t sbox[256] = {};
  std::uint8_t inverseSbox[256] = {};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t inv = i == 0 ? 0 : power[(255 - log[i]) % 255];
    const auto s = static_cast<std::uint8_t>(inv ^ RotateLeft8(inv, 1) ^ RotateLeft8(inv, 2) ^
                                             RotateLeft8(inv, 3) ^ RotateLeft8(inv, 4) ^ 0x63);
    sbox[i] = s;
    inverseSbox[s] = static_cast<std::uint8_t>(i);
  }

  AesTables t{};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t s = sbox[i];
    const std::uint8_t si = inverseSbox[i];
    const auto b = static_cast<std::uint8_t>(i);
    const std::uint32_t forward = Column(Multiply(s, 2), s, s, Multiply(s, 3));
    const std::uint32_t inverse =
        Column(Multiply(si, 14), Multiply(si, 9), Multiply(si, 13), Multiply(si, 11));
    const std::uint32_t invMix =
        Column(Multiply(b, 14), Multiply(b, 9), Multiply(b, 13), Multiply(b, 11));
    for (int row = 0; row < 4; ++row) {
      t.forward[row][i] = RotateLeft32(forward, 8 * row);
      t.forwardLast[row][i] = std::uint32_t{s} << (8 * row);
      t.inverse[row][i] = RotateLeft32(inverse, 8 * row);
      t.inverseLast[row][i] = std::uint32_t{si} << (8 * row);
      t.invMix[row][i] = RotateLeft32(invMix, 8 * row);
    }
  }
  return t;
}

}  // namespace aes_build

inline constexpr AesTables kAesTables = aes_build::Build();

static_assert(kAesTables.forward[0][0] == 0xa56363c6 && kAesTables.forward[0][1] == 0x847c7cf8);
static_assert(kAesTables.forwardLast[0][0] == 0x00000063 &&
              kAesTables.forwardLast[0][1] == 0x0000007c);

}  // namespace cipher_internal

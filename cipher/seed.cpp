#include "cipher/seed.h"

#include "cipher/internal/block_modes.h"
#include "cipher/internal/byte_order.h"
#include "cipher/internal/seed_tables.h"

namespace {

using namespace cipher_internal;

inline std::uint32_t G(std::uint32_t x) {
  return kSeedSS0[x & 0xff] ^ kSeedSS1[(x >> 8) & 0xff] ^ kSeedSS2[(x >> 16) & 0xff] ^
         kSeedSS3[x >> 24];
}

// One Feistel round: (l0, l1) ^= F(r0, r1, k0, k1).
inline void Round(std::uint32_t& l0, std::uint32_t& l1, std::uint32_t r0, std::uint32_t r1,
                  const std::uint32_t* k) {
  std::uint32_t c = r0 ^ k[0];
  std::uint32_t d = (r1 ^ k[1]) ^ c;
  d = G(d);
  c = G(c + d);
  d = G(d + c);
  c += d;
  l0 ^= c;
  l1 ^= d;
}

// The 16 rounds with the round keys walked forwards (enciphering) or backwards (deciphering);
// the halves leave swapped.
template <bool kDecrypt>
inline void Crypt(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t l0 = LoadBe32(in), l1 = LoadBe32(in + 4);
  std::uint32_t r0 = LoadBe32(in + 8), r1 = LoadBe32(in + 12);
  for (int i = 0; i < 16; i += 2) {
    const std::uint32_t* k1 = kDecrypt ? rk + 2 * (15 - i) : rk + 2 * i;
    const std::uint32_t* k2 = kDecrypt ? rk + 2 * (14 - i) : rk + 2 * (i + 1);
    Round(l0, l1, r0, r1, k1);
    Round(r0, r1, l0, l1, k2);
  }
  StoreBe32(out, r0);
  StoreBe32(out + 4, r1);
  StoreBe32(out + 8, l0);
  StoreBe32(out + 12, l1);
}

// Two blocks at once, their rounds interleaved.
template <bool kDecrypt>
inline void CryptPair(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t a0 = LoadBe32(in), a1 = LoadBe32(in + 4);
  std::uint32_t b0 = LoadBe32(in + 8), b1 = LoadBe32(in + 12);
  std::uint32_t c0 = LoadBe32(in + 16), c1 = LoadBe32(in + 20);
  std::uint32_t d0 = LoadBe32(in + 24), d1 = LoadBe32(in + 28);
  for (int i = 0; i < 16; i += 2) {
    const std::uint32_t* k1 = kDecrypt ? rk + 2 * (15 - i) : rk + 2 * i;
    const std::uint32_t* k2 = kDecrypt ? rk + 2 * (14 - i) : rk + 2 * (i + 1);
    Round(a0, a1, b0, b1, k1);
    Round(c0, c1, d0, d1, k1);
    Round(b0, b1, a0, a1, k2);
    Round(d0, d1, c0, c1, k2);
  }
  StoreBe32(out, b0);
  StoreBe32(out + 4, b1);
  StoreBe32(out + 8, a0);
  StoreBe32(out + 12, a1);
  StoreBe32(out + 16, d0);
  StoreBe32(out + 20, d1);
  StoreBe32(out + 24, c0);
  StoreBe32(out + 28, c1);
}

struct Seed {
  static constexpr std::size_t kBlockSize = 16;
  const SeedRoundKeys& keys;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    Crypt<false>(keys.words, in, out);
  }
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const {
    Crypt<true>(keys.words, in, out);
  }
  void EncryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    CryptPair<false>(keys.words, in, out);
  }
  void DecryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    CryptPair<true>(keys.words, in, out);
  }
};

}  // namespace

void SeedKeySchedule(const std::uint8_t* key, SeedRoundKeys* roundKeys) {
  std::uint32_t k0 = LoadBe32(key), k1 = LoadBe32(key + 4);
  std::uint32_t k2 = LoadBe32(key + 8), k3 = LoadBe32(key + 12);
  for (int i = 0; i < 16; ++i) {
    roundKeys->words[2 * i] = G(k0 + k2 - kSeedKeyConstants[i]);
    roundKeys->words[2 * i + 1] = G(k1 - k3 + kSeedKeyConstants[i]);
    if (i % 2 == 0) {  // after an odd-numbered round: K0||K1 rotates right by 8
      const std::uint32_t t = k0;
      k0 = (k0 >> 8) | (k1 << 24);
      k1 = (k1 >> 8) | (t << 24);
    } else {  // after an even-numbered round: K2||K3 rotates left by 8
      const std::uint32_t t = k2;
      k2 = (k2 << 8) | (k3 >> 24);
      k3 = (k3 << 8) | (t >> 24);
    }
  }
}

void SeedEncryptBlock(const SeedRoundKeys* roundKeys, std::uint8_t* block) {
  Seed{*roundKeys}.Encrypt(block, block);
}

void SeedDecryptBlock(const SeedRoundKeys* roundKeys, std::uint8_t* block) {
  Seed{*roundKeys}.Decrypt(block, block);
}

void SeedEcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                    const SeedRoundKeys* roundKeys) {
  EcbEncrypt(Seed{*roundKeys}, output, input, length, {.fill = 0, .writeWholeBlock = true});
}

void SeedEcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                    const SeedRoundKeys* roundKeys) {
  EcbDecrypt(Seed{*roundKeys}, output, input, length, {.fill = 0, .writeWholeBlock = false});
}

void SeedCbcDecrypt(const SeedRoundKeys* roundKeys, std::uint8_t* output,
                    const std::uint8_t* input, std::size_t length, std::uint8_t* iv) {
  CbcDecrypt(Seed{*roundKeys}, output, input, length, iv, {.fill = 0});
}

void SeedCfbDecrypt(const SeedRoundKeys* roundKeys, std::uint8_t* output,
                    const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                    int segment) {
  CfbDecrypt(Seed{*roundKeys}, output, input, length, iv, segment);
}

void SeedOfb(const SeedRoundKeys* roundKeys, std::uint8_t* output, const std::uint8_t* input,
             std::size_t length, std::uint8_t* iv, int segment) {
  Ofb(Seed{*roundKeys}, output, input, length, iv, segment);
}

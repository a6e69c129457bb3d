#include "cipher/des.h"

#include <bit>
#include <utility>

#include "cipher/internal/block_modes.h"
#include "cipher/internal/byte_order.h"
#include "cipher/internal/des_tables.h"

namespace {

using namespace cipher_internal;

// One PERM_OP step: swaps the bits of `a` shifted right by n with the bits of `b` under mask.
inline void SwapBits(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t mask) {
  const std::uint32_t t = ((a >> n) ^ b) & mask;
  b ^= t;
  a ^= t << n;
}

// The initial permutation on the two big-endian halves, as five bit-block transpositions; the
// final permutation is the same steps in reverse order.
inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r) {
  SwapBits(l, r, 4, 0x0f0f0f0f);
  SwapBits(l, r, 16, 0x0000ffff);
  SwapBits(r, l, 2, 0x33333333);
  SwapBits(r, l, 8, 0x00ff00ff);
  SwapBits(l, r, 1, 0x55555555);
}

inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r) {
  SwapBits(l, r, 1, 0x55555555);
  SwapBits(r, l, 8, 0x00ff00ff);
  SwapBits(r, l, 2, 0x33333333);
  SwapBits(l, r, 16, 0x0000ffff);
  SwapBits(l, r, 4, 0x0f0f0f0f);
}

// The Feistel function: expansion by two rotations, the round key, the S-boxes and P.
inline std::uint32_t F(std::uint32_t r, const std::uint32_t* k) {
  const auto& sp = kDesTables.sp;
  const std::uint32_t a = std::rotl(r, 5) ^ k[0];
  const std::uint32_t b = std::rotl(r, 9) ^ k[1];
  return sp[0][a & 63] ^ sp[2][(a >> 24) & 63] ^ sp[4][(a >> 16) & 63] ^ sp[6][(a >> 8) & 63] ^
         sp[1][b & 63] ^ sp[3][(b >> 24) & 63] ^ sp[5][(b >> 16) & 63] ^ sp[7][(b >> 8) & 63];
}

// 16 rounds and the final swap of the halves.
template <bool kDecrypt>
inline void Sixteen(const DesRoundKeys& keys, std::uint32_t& l, std::uint32_t& r) {
  const std::uint32_t* k = keys.words;
  for (int i = 0; i < 16; i += 2) {
    l ^= F(r, kDecrypt ? k + 2 * (15 - i) : k + 2 * i);
    r ^= F(l, kDecrypt ? k + 2 * (14 - i) : k + 2 * (i + 1));
  }
  std::swap(l, r);
}

// The same over two blocks at once, their rounds interleaved.
template <bool kDecrypt>
inline void SixteenPair(const DesRoundKeys& keys, std::uint32_t& l1, std::uint32_t& r1,
                        std::uint32_t& l2, std::uint32_t& r2) {
  const std::uint32_t* k = keys.words;
  for (int i = 0; i < 16; i += 2) {
    const std::uint32_t* first = kDecrypt ? k + 2 * (15 - i) : k + 2 * i;
    const std::uint32_t* second = kDecrypt ? k + 2 * (14 - i) : k + 2 * (i + 1);
    l1 ^= F(r1, first);
    l2 ^= F(r2, first);
    r1 ^= F(l1, second);
    r2 ^= F(l2, second);
  }
  std::swap(l1, r1);
  std::swap(l2, r2);
}

template <bool kDecrypt>
inline void EdePairBytes(const DesRoundKeys& a, const DesRoundKeys& b, const DesRoundKeys& c,
                         const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t l1 = LoadBe32(in), r1 = LoadBe32(in + 4);
  std::uint32_t l2 = LoadBe32(in + 8), r2 = LoadBe32(in + 12);
  InitialPermutation(l1, r1);
  InitialPermutation(l2, r2);
  SixteenPair<kDecrypt>(a, l1, r1, l2, r2);
  SixteenPair<!kDecrypt>(b, l1, r1, l2, r2);
  SixteenPair<kDecrypt>(c, l1, r1, l2, r2);
  FinalPermutation(l1, r1);
  FinalPermutation(l2, r2);
  StoreBe32(out, l1);
  StoreBe32(out + 4, r1);
  StoreBe32(out + 8, l2);
  StoreBe32(out + 12, r2);
}

// Encrypt-decrypt-encrypt (or its inverse) with the three keys given in the order they act.
template <bool kDecrypt>
inline void Ede(const DesRoundKeys& a, const DesRoundKeys& b, const DesRoundKeys& c,
                std::uint32_t& l, std::uint32_t& r) {
  InitialPermutation(l, r);
  Sixteen<kDecrypt>(a, l, r);
  Sixteen<!kDecrypt>(b, l, r);
  Sixteen<kDecrypt>(c, l, r);
  FinalPermutation(l, r);
}

template <bool kDecrypt>
inline void EdeBytes(const DesRoundKeys& a, const DesRoundKeys& b, const DesRoundKeys& c,
                     const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t l = LoadBe32(in), r = LoadBe32(in + 4);
  Ede<kDecrypt>(a, b, c, l, r);
  StoreBe32(out, l);
  StoreBe32(out + 4, r);
}

// The public block form: words loaded little-endian, so each half is the byte-swapped word.
template <bool kDecrypt>
inline void EdeWords(const DesRoundKeys& a, const DesRoundKeys& b, const DesRoundKeys& c,
                     std::uint32_t* block) {
  std::uint32_t l = ByteSwap32(block[0]), r = ByteSwap32(block[1]);
  Ede<kDecrypt>(a, b, c, l, r);
  block[0] = ByteSwap32(l);
  block[1] = ByteSwap32(r);
}

struct Tdes2 {
  static constexpr std::size_t kBlockSize = 8;
  const Tdes2Schedule& s;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    EdeBytes<false>(s.k1, s.k2, s.k1, in, out);
  }
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const {
    EdeBytes<true>(s.k1, s.k2, s.k1, in, out);
  }
  void EncryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    EdePairBytes<false>(s.k1, s.k2, s.k1, in, out);
  }
  void DecryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    EdePairBytes<true>(s.k1, s.k2, s.k1, in, out);
  }
};

struct Tdes3 {
  static constexpr std::size_t kBlockSize = 8;
  const Tdes3Schedule& s;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    EdeBytes<false>(s.k1, s.k2, s.k3, in, out);
  }
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const {
    EdeBytes<true>(s.k3, s.k2, s.k1, in, out);
  }
  void EncryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    EdePairBytes<false>(s.k1, s.k2, s.k3, in, out);
  }
  void DecryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    EdePairBytes<true>(s.k3, s.k2, s.k1, in, out);
  }
};

constexpr PartialBlockRule kZeroFilledWhole = {.fill = 0, .writeWholeBlock = true};
constexpr PartialBlockRule kZeroFilledCut = {.fill = 0, .writeWholeBlock = false};

// The key bit at FIPS position p (1 = most significant bit of byte 0).
inline std::uint32_t KeyBit(const std::uint8_t* key, int p) {
  return (key[(p - 1) / 8] >> (7 - (p - 1) % 8)) & 1;
}

// Removes the bits that PC-2 drops from a 28-bit half (position 1 in bit 27), leaving 24 bits.
inline std::uint32_t KeepPc2Bits(std::uint32_t half, const std::uint8_t* dropped, int base) {
  for (int i = 0; i < 4; ++i) {  // highest bit index first keeps the lower ones in place
    const int bit = 28 - (dropped[i] - base);
    half = ((half >> (bit + 1)) << bit) | (half & ((1u << bit) - 1));
  }
  return half;
}

}  // namespace

void DesKeySchedule(const std::uint8_t* key, DesRoundKeys* roundKeys) {
  std::uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | KeyBit(key, des_fips::kPc1[i]);
    d = (d << 1) | KeyBit(key, des_fips::kPc1[28 + i]);
  }
  const auto& pc2 = kDesTables.pc2;
  for (int round = 0; round < 16; ++round) {
    const int n = des_fips::kRotations[round];
    c = ((c << n) | (c >> (28 - n))) & 0x0fffffff;
    d = ((d << n) | (d >> (28 - n))) & 0x0fffffff;
    const std::uint32_t kc = KeepPc2Bits(c, des_fips::kDroppedC, 0);
    const std::uint32_t kd = KeepPc2Bits(d, des_fips::kDroppedD, 28);
    const std::uint64_t arranged =
        pc2[0][(kc >> 18) & 63] | pc2[1][(kc >> 12) & 63] | pc2[2][(kc >> 6) & 63] |
        pc2[3][kc & 63] | pc2[4][(kd >> 18) & 63] | pc2[5][(kd >> 12) & 63] |
        pc2[6][(kd >> 6) & 63] | pc2[7][kd & 63];
    roundKeys->words[2 * round] = static_cast<std::uint32_t>(arranged >> 32);
    roundKeys->words[2 * round + 1] = static_cast<std::uint32_t>(arranged);
  }
}

void DesEncryptRounds(const DesRoundKeys* roundKeys, std::uint32_t* block) {
  Sixteen<false>(*roundKeys, block[0], block[1]);
}

void DesDecryptRounds(const DesRoundKeys* roundKeys, std::uint32_t* block) {
  Sixteen<true>(*roundKeys, block[0], block[1]);
}

void Tdes2EncryptBlock(const Tdes2Schedule* s, std::uint32_t* block) {
  EdeWords<false>(s->k1, s->k2, s->k1, block);
}
void Tdes2DecryptBlock(const Tdes2Schedule* s, std::uint32_t* block) {
  EdeWords<true>(s->k1, s->k2, s->k1, block);
}
void Tdes3EncryptBlock(const Tdes3Schedule* s, std::uint32_t* block) {
  EdeWords<false>(s->k1, s->k2, s->k3, block);
}
void Tdes3DecryptBlock(const Tdes3Schedule* s, std::uint32_t* block) {
  EdeWords<true>(s->k3, s->k2, s->k1, block);
}

void Tdes2KeySchedule(const std::uint8_t* key, Tdes2Schedule* s) {
  DesKeySchedule(key, &s->k1);
  DesKeySchedule(key + 8, &s->k2);
}

void Tdes3KeySchedule(const std::uint8_t* key, Tdes3Schedule* s) {
  DesKeySchedule(key, &s->k1);
  DesKeySchedule(key + 8, &s->k2);
  DesKeySchedule(key + 16, &s->k3);
}

void Tdes2EcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes2Schedule* s) {
  EcbEncrypt(Tdes2{*s}, output, input, length, kZeroFilledWhole);
}
void Tdes2EcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes2Schedule* s) {
  EcbDecrypt(Tdes2{*s}, output, input, length, kZeroFilledCut);
}
void Tdes3EcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes3Schedule* s) {
  EcbEncrypt(Tdes3{*s}, output, input, length, kZeroFilledWhole);
}
void Tdes3EcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes3Schedule* s) {
  EcbDecrypt(Tdes3{*s}, output, input, length, kZeroFilledCut);
}

void Tdes2CbcDecrypt(const Tdes2Schedule* s, std::uint8_t* output, const std::uint8_t* input,
                     std::size_t length, std::uint8_t* iv) {
  CbcDecrypt(Tdes2{*s}, output, input, length, iv, kZeroFilledCut);
}
void Tdes2CfbDecrypt(const Tdes2Schedule* s, std::uint8_t* output, const std::uint8_t* input,
                     std::size_t length, std::uint8_t* iv, int segment) {
  CfbDecrypt(Tdes2{*s}, output, input, length, iv, segment);
}
void Tdes2Ofb(const Tdes2Schedule* s, std::uint8_t* output, const std::uint8_t* input,
              std::size_t length, std::uint8_t* iv, int segment) {
  Ofb(Tdes2{*s}, output, input, length, iv, segment);
}
void Tdes3CbcDecrypt(const Tdes3Schedule* s, std::uint8_t* output, const std::uint8_t* input,
                     std::size_t length, std::uint8_t* iv) {
  CbcDecrypt(Tdes3{*s}, output, input, length, iv, kZeroFilledCut);
}
void Tdes3CfbDecrypt(const Tdes3Schedule* s, std::uint8_t* output, const std::uint8_t* input,
                     std::size_t length, std::uint8_t* iv, int segment) {
  CfbDecrypt(Tdes3{*s}, output, input, length, iv, segment);
}
void Tdes3Ofb(const Tdes3Schedule* s, std::uint8_t* output, const std::uint8_t* input,
              std::size_t length, std::uint8_t* iv, int segment) {
  Ofb(Tdes3{*s}, output, input, length, iv, segment);
}

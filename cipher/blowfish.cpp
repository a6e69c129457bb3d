#include "cipher/blowfish.h"

#include <cstring>
#include <utility>

#include "cipher/internal/block_modes.h"
#include "cipher/internal/blowfish_tables.h"
#include "cipher/internal/byte_order.h"

namespace {

using namespace cipher_internal;

inline std::uint32_t F(const BlowfishKey& k, std::uint32_t x) {
  return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 0xff]) ^ k.s[2][(x >> 8) & 0xff]) +
         k.s[3][x & 0xff];
}

// 16 rounds of L ^= P[i], R ^= F(L), swap; then the last swap undone and the two last P words.
inline void Encrypt(const BlowfishKey& k, std::uint32_t& l, std::uint32_t& r) {
  for (int i = 0; i < 16; i += 2) {
    l ^= k.p[i];
    r ^= F(k, l);
    r ^= k.p[i + 1];
    l ^= F(k, r);
  }
  l ^= k.p[16];
  r ^= k.p[17];
  std::swap(l, r);
}

// The same with P in reverse order.
inline void Decrypt(const BlowfishKey& k, std::uint32_t& l, std::uint32_t& r) {
  for (int i = 17; i > 1; i -= 2) {
    l ^= k.p[i];
    r ^= F(k, l);
    r ^= k.p[i - 1];
    l ^= F(k, r);
  }
  l ^= k.p[1];
  r ^= k.p[0];
  std::swap(l, r);
}

// Two blocks at once, their rounds interleaved.
inline void EncryptPair(const BlowfishKey& k, std::uint32_t& l1, std::uint32_t& r1,
                        std::uint32_t& l2, std::uint32_t& r2) {
  for (int i = 0; i < 16; i += 2) {
    l1 ^= k.p[i];
    l2 ^= k.p[i];
    r1 ^= F(k, l1) ^ k.p[i + 1];
    r2 ^= F(k, l2) ^ k.p[i + 1];
    l1 ^= F(k, r1);
    l2 ^= F(k, r2);
  }
  l1 ^= k.p[16];
  l2 ^= k.p[16];
  r1 ^= k.p[17];
  r2 ^= k.p[17];
  std::swap(l1, r1);
  std::swap(l2, r2);
}

inline void DecryptPair(const BlowfishKey& k, std::uint32_t& l1, std::uint32_t& r1,
                        std::uint32_t& l2, std::uint32_t& r2) {
  for (int i = 17; i > 1; i -= 2) {
    l1 ^= k.p[i];
    l2 ^= k.p[i];
    r1 ^= F(k, l1) ^ k.p[i - 1];
    r2 ^= F(k, l2) ^ k.p[i - 1];
    l1 ^= F(k, r1);
    l2 ^= F(k, r2);
  }
  l1 ^= k.p[1];
  l2 ^= k.p[1];
  r1 ^= k.p[0];
  r2 ^= k.p[0];
  std::swap(l1, r1);
  std::swap(l2, r2);
}

template <class Body>
inline void OnPair(const std::uint8_t* in, std::uint8_t* out, Body body) {
  std::uint32_t l1 = LoadBe32(in), r1 = LoadBe32(in + 4);
  std::uint32_t l2 = LoadBe32(in + 8), r2 = LoadBe32(in + 12);
  body(l1, r1, l2, r2);
  StoreBe32(out, l1);
  StoreBe32(out + 4, r1);
  StoreBe32(out + 8, l2);
  StoreBe32(out + 12, r2);
}

struct Blowfish {
  static constexpr std::size_t kBlockSize = 8;
  const BlowfishKey& key;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t l = LoadBe32(in), r = LoadBe32(in + 4);
    ::Encrypt(key, l, r);
    StoreBe32(out, l);
    StoreBe32(out + 4, r);
  }
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t l = LoadBe32(in), r = LoadBe32(in + 4);
    ::Decrypt(key, l, r);
    StoreBe32(out, l);
    StoreBe32(out + 4, r);
  }
  void EncryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    OnPair(in, out, [this](auto&... halves) { ::EncryptPair(key, halves...); });
  }
  void DecryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    OnPair(in, out, [this](auto&... halves) { ::DecryptPair(key, halves...); });
  }
};

constexpr PartialBlockRule kZeroFilledWhole = {.fill = 0, .writeWholeBlock = true};
constexpr PartialBlockRule kZeroFilledCut = {.fill = 0, .writeWholeBlock = false};

}  // namespace

void BlowfishSetKey(const std::uint8_t* key, int length, BlowfishKey* state) {
  // A length of 0 keys with the one byte at the key pointer.
  static constexpr std::uint8_t kZero = 0;
  if (!key) key = &kZero;
  const int n = length <= 0 ? 1 : (length > BLOWFISH_MAX_KEY_SIZE ? BLOWFISH_MAX_KEY_SIZE : length);

  std::memcpy(state->p, kBlowfishInitialP, sizeof state->p);
  std::memcpy(state->s, kBlowfishInitialS, sizeof state->s);
  int at = 0;
  for (std::uint32_t& p : state->p) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i, at = (at + 1) % n) word = (word << 8) | key[at];
    p ^= word;
  }
  // 521 encipherments, each replacing the next two words of P, then of the S-boxes.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(*state, l, r);
    state->p[i] = l;
    state->p[i + 1] = r;
  }
  for (auto& box : state->s) {
    for (int i = 0; i < 256; i += 2) {
      Encrypt(*state, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void BlowfishEncryptBlock(const BlowfishKey* state, std::uint32_t* block) {
  Encrypt(*state, block[0], block[1]);
}

void BlowfishDecryptBlock(const BlowfishKey* state, std::uint32_t* block) {
  Decrypt(*state, block[0], block[1]);
}

void BlowfishEcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                        const BlowfishKey* state) {
  EcbEncrypt(Blowfish{*state}, output, input, length, kZeroFilledWhole);
}

void BlowfishEcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                        const BlowfishKey* state) {
  EcbDecrypt(Blowfish{*state}, output, input, length, kZeroFilledCut);
}

void BlowfishCbcDecrypt(const BlowfishKey* state, std::uint8_t* output,
                        const std::uint8_t* input, std::size_t length, std::uint8_t* iv) {
  CbcDecrypt(Blowfish{*state}, output, input, length, iv, kZeroFilledCut);
}

void BlowfishCfbDecrypt(const BlowfishKey* state, std::uint8_t* output,
                        const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                        int segment) {
  CfbDecrypt(Blowfish{*state}, output, input, length, iv, segment);
}

void BlowfishOfb(const BlowfishKey* state, std::uint8_t* output, const std::uint8_t* input,
                 std::size_t length, std::uint8_t* iv, int segment) {
  Ofb(Blowfish{*state}, output, input, length, iv, segment);
}

#include "cipher/sha256.h"

#include <bit>
#include <cstring>

#include "cipher/internal/byte_order.h"
#include "cipher/internal/digest_blocks.h"
#include "cipher/internal/sha256_tables.h"

namespace {

using cipher_internal::kSha256RoundConstants;
using cipher_internal::LoadBe32;
using std::rotr;

inline std::uint32_t BigSigma0(std::uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t BigSigma1(std::uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline std::uint32_t SmallSigma0(std::uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t SmallSigma1(std::uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
inline std::uint32_t Choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline std::uint32_t Majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (z & (x | y));
}

// One round; the caller rotates the roles of the eight working variables instead of moving them.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t kw) {
  const std::uint32_t t1 = h + BigSigma1(e) + Choose(e, f, g) + kw;
  d += t1;
  h = t1 + BigSigma0(a) + Majority(a, b, c);
}

// The message schedule as a rolling window of 16 words: w[i mod 16] becomes W[i].
inline std::uint32_t NextWord(std::uint32_t* w, int i) {
  w[i & 15] += SmallSigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + SmallSigma0(w[(i - 15) & 15]);
  return w[i & 15];
}

void Compress(std::uint32_t* state, const std::uint8_t* block) {
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  const std::uint32_t* k = kSha256RoundConstants;
  for (int i = 0; i < 16; i += 8) {
    Round(a, b, c, d, e, f, g, h, k[i + 0] + w[i + 0]);
    Round(h, a, b, c, d, e, f, g, k[i + 1] + w[i + 1]);
    Round(g, h, a, b, c, d, e, f, k[i + 2] + w[i + 2]);
    Round(f, g, h, a, b, c, d, e, k[i + 3] + w[i + 3]);
    Round(e, f, g, h, a, b, c, d, k[i + 4] + w[i + 4]);
    Round(d, e, f, g, h, a, b, c, k[i + 5] + w[i + 5]);
    Round(c, d, e, f, g, h, a, b, k[i + 6] + w[i + 6]);
    Round(b, c, d, e, f, g, h, a, k[i + 7] + w[i + 7]);
  }
  for (int i = 16; i < 64; i += 8) {
    Round(a, b, c, d, e, f, g, h, k[i + 0] + NextWord(w, i + 0));
    Round(h, a, b, c, d, e, f, g, k[i + 1] + NextWord(w, i + 1));
    Round(g, h, a, b, c, d, e, f, k[i + 2] + NextWord(w, i + 2));
    Round(f, g, h, a, b, c, d, e, k[i + 3] + NextWord(w, i + 3));
    Round(e, f, g, h, a, b, c, d, k[i + 4] + NextWord(w, i + 4));
    Round(d, e, f, g, h, a, b, c, k[i + 5] + NextWord(w, i + 5));
    Round(c, d, e, f, g, h, a, b, k[i + 6] + NextWord(w, i + 6));
    Round(b, c, d, e, f, g, h, a, k[i + 7] + NextWord(w, i + 7));
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

}  // namespace

void Sha256Init(Sha256Context* context) {
  if (!context) return;
  static constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                                     0xa54ff53a, 0x510e527f, 0x9b05688c,
                                                     0x1f83d9ab, 0x5be0cd19};
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
  context->countLow = 0;
  context->countHigh = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void Sha256Transform(Sha256Context* context, const std::uint8_t* block) {
  Compress(context->state, block);
}

void Sha256Update(Sha256Context* context, const void* data, std::uint32_t length) {
  cipher_internal::DigestUpdate({context->countLow, context->countHigh}, context->buffer,
                                static_cast<const std::uint8_t*>(data), length,
                                [context](const std::uint8_t* block) {
                                  Compress(context->state, block);
                                });
}

void Sha256Final(Sha256Context* context, std::uint8_t* digest) {
  if (digest) {
    cipher_internal::DigestPad(context->countLow, context->countHigh, context->buffer, true,
                               [context](const std::uint8_t* block) {
                                 Compress(context->state, block);
                               });
    // The words are byte-reversed in place and copied out: big-endian digest bytes.
    for (int i = 0; i < 8; ++i) {
      context->state[i] = cipher_internal::ByteSwap32(context->state[i]);
      cipher_internal::StoreLe32(digest + 4 * i, context->state[i]);
    }
  }
  context->state[0] = 0;
}

void Sha256(const void* data, std::uint32_t length, std::uint8_t* digest) {
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, data, length);
  Sha256Final(&context, digest);
}

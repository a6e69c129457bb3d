#include "signcheck/has160.h"

#include <cstring>

namespace {

constexpr int kShiftA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
constexpr int kShiftB[4] = {10, 17, 25, 30};
constexpr std::uint32_t kConstant[4] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc};
// The message-word order of each round: X[18], group 1, X[19], group 2, X[16], group 3, X[17],
// group 4, where the groups are the round's word permutation cut into fours.
constexpr int kOrder[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12},
};

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t Round(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0: return (x & y) | (~x & z);
    case 2: return y ^ (x | ~z);
    default: return x ^ y ^ z;
  }
}

std::uint32_t LoadLe(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLe(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int has160_init(has160_ctx* ctx) {
  *ctx = has160_ctx{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, {0, 0}, {}};
  return 1;
}

void has160_transform(has160_ctx* ctx, const std::uint8_t block[64]) {
  std::uint32_t x[20];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe(block + 4 * i);
  std::uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3],
                e = ctx->state[4];
  for (int r = 0; r < 4; ++r) {
    const int* order = kOrder[r];
    // X16..X19 are the XOR of groups 1..4 (order positions 1-4, 6-9, 11-14, 16-19).
    x[16] = x[order[1]] ^ x[order[2]] ^ x[order[3]] ^ x[order[4]];
    x[17] = x[order[6]] ^ x[order[7]] ^ x[order[8]] ^ x[order[9]];
    x[18] = x[order[11]] ^ x[order[12]] ^ x[order[13]] ^ x[order[14]];
    x[19] = x[order[16]] ^ x[order[17]] ^ x[order[18]] ^ x[order[19]];
    for (int j = 0; j < 20; ++j) {
      const std::uint32_t t = Rotl(a, kShiftA[j]) + Round(r, b, c, d) + e + x[order[j]] + kConstant[r];
      e = d;
      d = c;
      c = Rotl(b, kShiftB[r]);
      b = a;
      a = t;
    }
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
}

int has160_update(has160_ctx* ctx, const std::uint8_t* data, std::size_t length) {
  std::size_t used = (ctx->count[0] >> 3) & 63;
  const std::uint32_t low = ctx->count[0];
  ctx->count[0] += static_cast<std::uint32_t>(length << 3);
  if (ctx->count[0] < low) ++ctx->count[1];
  ctx->count[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) >> 29);
  std::size_t i = 0;
  if (used + length >= 64) {
    i = 64 - used;
    std::memcpy(ctx->buffer + used, data, i);
    has160_transform(ctx, ctx->buffer);
    for (; i + 64 <= length; i += 64) has160_transform(ctx, data + i);
    used = 0;
  }
  if (length > i) std::memcpy(ctx->buffer + used, data + i, length - i);
  return 1;
}

int has160_final(std::uint8_t digest[20], has160_ctx* ctx) {
  std::size_t used = (ctx->count[0] >> 3) & 63;
  ctx->buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    has160_transform(ctx, ctx->buffer);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  StoreLe(ctx->buffer + 56, ctx->count[0]);
  StoreLe(ctx->buffer + 60, ctx->count[1]);
  has160_transform(ctx, ctx->buffer);
  for (int i = 0; i < 5; ++i) StoreLe(digest + 4 * i, ctx->state[i]);
  return 1;
}

#include "cipher/has160.h"

#include <bit>
#include <cstring>

#include "cipher/internal/byte_order.h"
#include "cipher/internal/digest_blocks.h"

namespace {

using std::rotl;

// Left rotations of A, the same in every round.
constexpr int kRotateA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};

// Message word order of each round: the sixteen words X[M(i)] with M(i) = i, 3 + 3i, 12 + 9i
// and 7 + 11i (mod 16), cut into four groups of four.
constexpr int MessageIndex(int round, int i) {
  constexpr int kStart[4] = {0, 3, 12, 7};
  constexpr int kStep[4] = {1, 3, 9, 11};
  return (kStart[round] + kStep[round] * i) % 16;
}

inline std::uint32_t F(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0: return z ^ (x & (y ^ z));
    case 2: return y ^ (x | ~z);
    default: return x ^ y ^ z;
  }
}

template <int Round>
inline void RunRound(std::uint32_t (&v)[5], const std::uint32_t* x) {
  constexpr std::uint32_t kConstant[4] = {0, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc};
  constexpr int kRotateB[4] = {10, 17, 25, 30};
  std::uint32_t group[4];
  for (int g = 0; g < 4; ++g) {
    group[g] = x[MessageIndex(Round, 4 * g)] ^ x[MessageIndex(Round, 4 * g + 1)] ^
               x[MessageIndex(Round, 4 * g + 2)] ^ x[MessageIndex(Round, 4 * g + 3)];
  }
  // The twenty words: X18, group 1, X19, group 2, X16, group 3, X17, group 4, where X16..X19
  // are the XORs of groups 1..4.
  constexpr int kExtraBeforeGroup[4] = {2, 3, 0, 1};
  std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
  int step = 0;
  auto stepWith = [&](std::uint32_t word) {
    const std::uint32_t t =
        rotl(a, kRotateA[step]) + F(Round, b, c, d) + e + word + kConstant[Round];
    e = d;
    d = c;
    c = rotl(b, kRotateB[Round]);
    b = a;
    a = t;
    ++step;
  };
  for (int g = 0; g < 4; ++g) {
    stepWith(group[kExtraBeforeGroup[g]]);
    for (int j = 0; j < 4; ++j) stepWith(x[MessageIndex(Round, 4 * g + j)]);
  }
  v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e;
}

void Compress(std::uint32_t* state, const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = cipher_internal::LoadLe32(block + 4 * i);
  std::uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
  RunRound<0>(v, x);
  RunRound<1>(v, x);
  RunRound<2>(v, x);
  RunRound<3>(v, x);
  for (int i = 0; i < 5; ++i) state[i] += v[i];
}

}  // namespace

void Has160Init(Has160Context* context) {
  static constexpr std::uint32_t kInitialState[5] = {0x67452301, 0xefcdab89, 0x98badcfe,
                                                     0x10325476, 0xc3d2e1f0};
  context->countLow = 0;
  context->countHigh = 0;
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void Has160Transform(std::uint32_t* state, const std::uint8_t* block) { Compress(state, block); }

void Has160Update(Has160Context* context, const void* data, std::uint32_t length) {
  cipher_internal::DigestUpdate({context->countLow, context->countHigh}, context->buffer,
                                static_cast<const std::uint8_t*>(data), length,
                                [context](const std::uint8_t* block) {
                                  Compress(context->state, block);
                                });
}

void Has160Final(Has160Context* context, std::uint8_t* digest) {
  cipher_internal::DigestPad(context->countLow, context->countHigh, context->buffer, false,
                             [context](const std::uint8_t* block) {
                               Compress(context->state, block);
                             });
  for (int i = 0; i < 5; ++i) cipher_internal::StoreLe32(digest + 4 * i, context->state[i]);
}

// DES constant tables. The FIPS 46-3 tables (S-boxes, P, PC-1, PC-2) are given as published;
// the tables the code reads are derived from them at compile time:
//
//   kDesSp[i][x]       S-box i applied to the 6-bit input x, then the P permutation
//   kDesPc2[g][x]      PC-2 applied to one 6-bit group of the key halves, already placed in the
//                      arranged round-key form (below)
//
// Positions are numbered as in FIPS 46-3: position 1 is the most significant bit.
//
// Arranged round key: the 48-bit round key as two words, the first holding the six-bit groups
// of S-boxes 1, 3, 5, 7 and the second those of S-boxes 2, 4, 6, 8, each group in bits 0-5,
// 24-29, 16-21 and 8-13 in that order. The round function reads the right half rotated left by
// 5 and by 9, which puts the expansion E's groups in the same places.
#pragma once

#include <cstdint>

namespace cipher_internal {

namespace des_fips {

inline constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

inline constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                        26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                        3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// PC-1: the 28 key positions of C, then the 28 of D.
inline constexpr std::uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

inline constexpr std::uint8_t kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round.
inline constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The positions of C (1..28) and of D (29..56) that PC-2 drops.
inline constexpr std::uint8_t kDroppedC[4] = {9, 18, 22, 25};
inline constexpr std::uint8_t kDroppedD[4] = {35, 38, 43, 54};

}  // namespace des_fips

namespace des_build {

// Where the six-bit group of S-box `box` lies in the arranged round key: word 0 or 1, and shift.
constexpr int GroupWord(int box) { return box % 2; }
constexpr int GroupShift(int box) {
  constexpr int kShift[4] = {0, 24, 16, 8};
  return kShift[box / 2];
}

struct DesTables {
  std::uint32_t sp[8][64];
  // Entries hold the first arranged word in the high 32 bits and the second in the low 32.
  std::uint64_t pc2[8][64];
};

constexpr DesTables Build() {
  DesTables t{};
  for (int box = 0; box < 8; ++box) {
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1);
      const int column = (x >> 1) & 15;
      const std::uint32_t s = des_fips::kSBoxes[box][row * 16 + column];
      const std::uint32_t beforeP = s << (28 - 4 * box);
      std::uint32_t afterP = 0;
      for (int j = 0; j < 32; ++j) {
        if (beforeP & (1u << (32 - des_fips::kP[j]))) afterP |= 1u << (31 - j);
      }
      t.sp[box][x] = afterP;
    }
  }
  // Groups 0-3 cover the 24 kept positions of C in order, groups 4-7 those of D.
  int kept[48] = {};
  int n = 0;
  for (int p = 1; p <= 56; ++p) {
    bool dropped = false;
    for (int i = 0; i < 4; ++i) {
      dropped = dropped || p == des_fips::kDroppedC[i] || p == des_fips::kDroppedD[i];
    }
    if (!dropped) kept[n++] = p;
  }
  for (int group = 0; group < 8; ++group) {
    for (int x = 0; x < 64; ++x) {
      std::uint64_t entry = 0;
      for (int j = 0; j < 6; ++j) {
        if (!(x & (32 >> j))) continue;
        const int position = kept[6 * group + j];
        for (int o = 0; o < 48; ++o) {
          if (des_fips::kPc2[o] != position) continue;
          const int box = o / 6;
          const std::uint32_t bit = (32u >> (o % 6)) << GroupShift(box);
          entry |= GroupWord(box) == 0 ? std::uint64_t{bit} << 32 : bit;
        }
      }
      t.pc2[group][x] = entry;
    }
  }
  return t;
}

constexpr bool SBoxRowsArePermutations() {
  for (const auto& box : des_fips::kSBoxes) {
    for (int row = 0; row < 4; ++row) {
      int seen = 0;
      for (int c = 0; c < 16; ++c) seen |= 1 << box[row * 16 + c];
      if (seen != 0xffff) return false;
    }
  }
  return true;
}
static_assert(SBoxRowsArePermutations());

}  // namespace des_build

inline constexpr des_build::DesTables kDesTables = des_build::Build();

}  // namespace cipher_internal

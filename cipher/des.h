// DES (FIPS 46-3), used only inside triple DES in encrypt-decrypt-encrypt form (SP 800-67):
// two keys (K1, K2, K1) and three keys (K1, K2, K3).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int DES_BLOCK_SIZE = 8;

// One DES key's 16 round keys, two words each, in the arranged form the round function reads.
struct DesRoundKeys {
  std::uint32_t words[32];
};

struct Tdes2Schedule {
  DesRoundKeys k1, k2;
};

struct Tdes3Schedule {
  DesRoundKeys k1, k2, k3;
};

// 8 key bytes to a schedule. Parity bits are ignored; there is no weak-key test.
void DesKeySchedule(const std::uint8_t* key, DesRoundKeys* roundKeys);

// The 16 rounds (and the swap of the halves after them) on a block that has been through the
// initial permutation: block[0] the left half, block[1] the right half, each with position 1 of
// FIPS 46-3 in the most significant bit. DesDecryptRounds takes the round keys in reverse order.
void DesEncryptRounds(const DesRoundKeys* roundKeys, std::uint32_t* block);
void DesDecryptRounds(const DesRoundKeys* roundKeys, std::uint32_t* block);

// Triple DES on one block in place. The block is two words loaded little-endian from its 8 bytes
// (byte 0 the least significant byte of block[0]), stored back the same way.
void Tdes2EncryptBlock(const Tdes2Schedule* schedule, std::uint32_t* block);
void Tdes2DecryptBlock(const Tdes2Schedule* schedule, std::uint32_t* block);
void Tdes3EncryptBlock(const Tdes3Schedule* schedule, std::uint32_t* block);
void Tdes3DecryptBlock(const Tdes3Schedule* schedule, std::uint32_t* block);

// 16 key bytes (K1, K2) or 24 key bytes (K1, K2, K3).
void Tdes2KeySchedule(const std::uint8_t* key, Tdes2Schedule* schedule);
void Tdes3KeySchedule(const std::uint8_t* key, Tdes3Schedule* schedule);

// ECB over `length` bytes. Enciphering a final 1..7 bytes completes them with zero bytes and
// writes the whole block, so the output needs room for `length` rounded up to 8. Deciphering a
// final partial block completes it with zero bytes and writes only those bytes.
void Tdes2EcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes2Schedule* schedule);
void Tdes2EcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes2Schedule* schedule);
void Tdes3EcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes3Schedule* schedule);
void Tdes3EcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                     const Tdes3Schedule* schedule);

// Chaining modes over an 8-byte IV updated in place for a following call: CBC decipherment (a
// final partial block is completed with zero bytes and only its bytes written; the IV keeps the
// last whole cipher block), and CFB decipherment / OFB with a feedback segment of 1..8 bytes.
void Tdes2CbcDecrypt(const Tdes2Schedule* schedule, std::uint8_t* output,
                     const std::uint8_t* input, std::size_t length, std::uint8_t* iv);
void Tdes2CfbDecrypt(const Tdes2Schedule* schedule, std::uint8_t* output,
                     const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                     int segment);
void Tdes2Ofb(const Tdes2Schedule* schedule, std::uint8_t* output, const std::uint8_t* input,
              std::size_t length, std::uint8_t* iv, int segment);
void Tdes3CbcDecrypt(const Tdes3Schedule* schedule, std::uint8_t* output,
                     const std::uint8_t* input, std::size_t length, std::uint8_t* iv);
void Tdes3CfbDecrypt(const Tdes3Schedule* schedule, std::uint8_t* output,
                     const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                     int segment);
void Tdes3Ofb(const Tdes3Schedule* schedule, std::uint8_t* output, const std::uint8_t* input,
              std::size_t length, std::uint8_t* iv, int segment);

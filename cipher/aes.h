// AES (FIPS 197) with 128-, 192- and 256-bit keys, table-driven. A context holds an enciphering
// and a deciphering schedule; callers zero it before the first AesSetKey.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int AES_BLOCK_SIZE = 16;

// Bits of AesContext::directions and of the directions argument of AesSetKey.
inline constexpr int AES_DIRECTION_ENCRYPT = 1;
inline constexpr int AES_DIRECTION_DECRYPT = 2;

struct AesContext {
  std::uint32_t encryptionSchedule[64];  // 4 * (rounds + 1) used
  std::uint32_t decryptionSchedule[64];  // equivalent inverse cipher form
  std::uint32_t keyWords;                // 4, 6 or 8
  std::uint32_t rounds;                  // 10, 12 or 14
  std::uint8_t directions;               // bit 0: encryption schedule set; bit 1: decryption
};

// Builds the schedules for the directions asked (either bit or both). Returns 1; 0 for a key
// length other than 16, 24 or 32 bytes (and then neither direction is set); for a key length of
// 0, the key length of the schedule already held (4 * keyWords).
int AesSetKey(AesContext* context, const std::uint8_t* key, int keyBytes, int directions);

// One 16-byte block; returns 1, or 0 without writing when the context lacks that direction.
int AesEncryptBlock(const AesContext* context, const std::uint8_t* input, std::uint8_t* output);
int AesDecryptBlock(const AesContext* context, const std::uint8_t* input, std::uint8_t* output);

// ECB over `length` bytes. A final 1..15 bytes are completed with space bytes (0x20) and the
// whole 16-byte block is written, in both directions: the output needs room for `length`
// rounded up to 16. Nothing is written when the context lacks the direction.
void AesEcbEncrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length);
void AesEcbDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length);

// Chaining modes over a 16-byte IV updated in place for a following call. CBC decipherment uses
// the decryption schedule; a final 1..15 bytes are completed with 0x20 bytes, only those bytes
// are written, and the completed block becomes the IV. CFB decipherment and OFB use the
// encryption schedule, with a feedback segment of 1..16 bytes. Nothing is written when the
// context lacks the schedule the mode needs.
void AesCbcDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length, std::uint8_t* iv);
void AesCfbDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length, std::uint8_t* iv, int segment);
void AesOfb(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
            std::size_t length, std::uint8_t* iv, int segment);

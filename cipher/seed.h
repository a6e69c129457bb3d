// SEED (RFC 4269): 128-bit blocks, 128-bit key.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int SEED_BLOCK_SIZE = 16;
inline constexpr int SEED_KEY_SIZE = 16;

struct SeedRoundKeys {
  std::uint32_t words[32];  // K(i,0), K(i,1) for rounds 1..16
};

// 16 key bytes to the 32 round-key words.
void SeedKeySchedule(const std::uint8_t* key, SeedRoundKeys* roundKeys);
// One 16-byte block in place.
void SeedEncryptBlock(const SeedRoundKeys* roundKeys, std::uint8_t* block);
void SeedDecryptBlock(const SeedRoundKeys* roundKeys, std::uint8_t* block);

// ECB over `length` bytes. Enciphering a final 1..15 bytes completes them with zero bytes and
// writes the whole block, so the output needs room for `length` rounded up to 16. Deciphering a
// final partial block completes it with zero bytes and writes only those bytes.
void SeedEcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                    const SeedRoundKeys* roundKeys);
void SeedEcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                    const SeedRoundKeys* roundKeys);

// Chaining modes over a 16-byte IV that is updated in place for a following call: CBC
// decipherment, and CFB decipherment / OFB with a feedback segment of 1..16 bytes.
void SeedCbcDecrypt(const SeedRoundKeys* roundKeys, std::uint8_t* output,
                    const std::uint8_t* input, std::size_t length, std::uint8_t* iv);
void SeedCfbDecrypt(const SeedRoundKeys* roundKeys, std::uint8_t* output,
                    const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                    int segment);
void SeedOfb(const SeedRoundKeys* roundKeys, std::uint8_t* output, const std::uint8_t* input,
             std::size_t length, std::uint8_t* iv, int segment);

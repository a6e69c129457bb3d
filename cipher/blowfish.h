// Blowfish: 64-bit blocks, keys of 1 to 72 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int BLOWFISH_BLOCK_SIZE = 8;
inline constexpr int BLOWFISH_MAX_KEY_SIZE = 72;

struct BlowfishKey {
  std::uint32_t p[18];
  std::uint32_t s[4][256];
};

// Key set-up over `length` key bytes: lengths above 72 use the first 72, and a length of 0 uses
// the one byte at `key` as the key.
void BlowfishSetKey(const std::uint8_t* key, int length, BlowfishKey* state);

// One block in place: block[0] and block[1] are the left and right halves, read from the 8
// block bytes big-endian (byte 0 the most significant byte of the left half).
void BlowfishEncryptBlock(const BlowfishKey* state, std::uint32_t* block);
void BlowfishDecryptBlock(const BlowfishKey* state, std::uint32_t* block);

// ECB over `length` bytes. Enciphering a final 1..7 bytes completes them with zero bytes and
// writes the whole block, so the output needs room for `length` rounded up to 8. Deciphering a
// final partial block completes it with zero bytes and writes only those bytes.
void BlowfishEcbEncrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                        const BlowfishKey* state);
void BlowfishEcbDecrypt(std::uint8_t* output, const std::uint8_t* input, std::size_t length,
                        const BlowfishKey* state);

// Chaining modes over an 8-byte IV updated in place for a following call: CBC decipherment (a
// final partial block is completed with zero bytes and only its bytes written; the IV keeps the
// last whole cipher block), and CFB decipherment / OFB with a feedback segment of 1..8 bytes.
void BlowfishCbcDecrypt(const BlowfishKey* state, std::uint8_t* output,
                        const std::uint8_t* input, std::size_t length, std::uint8_t* iv);
void BlowfishCfbDecrypt(const BlowfishKey* state, std::uint8_t* output,
                        const std::uint8_t* input, std::size_t length, std::uint8_t* iv,
                        int segment);
void BlowfishOfb(const BlowfishKey* state, std::uint8_t* output, const std::uint8_t* input,
                 std::size_t length, std::uint8_t* iv, int segment);

// ECB, CBC, CFB and OFB loops shared by every block cipher of the library. A cipher is any type
// with a constant kBlockSize and inline Encrypt(in, out) / Decrypt(in, out) over one block; each
// algorithm instantiates these templates in its own source file, so the block functions inline.
//
// Input and output may be the same buffer: every loop reads a block before writing it.
//
// A cipher whose rounds form one long dependency chain may also offer EncryptPair(in, out) and
// DecryptPair(in, out) over two consecutive blocks, interleaving their rounds so that the
// processor works on both at once; the ECB loops then take blocks two at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cipher_internal {

// How a loop treats a final block of 1 to B-1 bytes: the bytes that complete it, whether the
// whole processed block is written, and (CBC) whether the completed block becomes the chaining
// value.
struct PartialBlockRule {
  std::uint8_t fill = 0;
  bool writeWholeBlock = false;
  bool chainCompletedBlock = false;
};

template <class Cipher>
concept PairedBlocks = requires(const Cipher& c, const std::uint8_t* in, std::uint8_t* out) {
  c.EncryptPair(in, out);
  c.DecryptPair(in, out);
};

template <class Cipher>
void EcbEncrypt(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in,
                std::size_t length, PartialBlockRule rule) {
  constexpr std::size_t B = Cipher::kBlockSize;
  if constexpr (PairedBlocks<Cipher>) {
    for (; length >= 2 * B; length -= 2 * B, in += 2 * B, out += 2 * B) cipher.EncryptPair(in, out);
  }
  for (; length >= B; length -= B, in += B, out += B) cipher.Encrypt(in, out);
  if (length == 0) return;
  std::uint8_t block[B];
  std::memset(block, rule.fill, B);
  std::memcpy(block, in, length);
  cipher.Encrypt(block, block);
  std::memcpy(out, block, rule.writeWholeBlock ? B : length);
}

template <class Cipher>
void EcbDecrypt(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in,
                std::size_t length, PartialBlockRule rule) {
  constexpr std::size_t B = Cipher::kBlockSize;
  if constexpr (PairedBlocks<Cipher>) {
    for (; length >= 2 * B; length -= 2 * B, in += 2 * B, out += 2 * B) cipher.DecryptPair(in, out);
  }
  for (; length >= B; length -= B, in += B, out += B) cipher.Decrypt(in, out);
  if (length == 0) return;
  std::uint8_t block[B];
  std::memset(block, rule.fill, B);
  std::memcpy(block, in, length);
  cipher.Decrypt(block, block);
  std::memcpy(out, block, rule.writeWholeBlock ? B : length);
}

inline void XorBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                     std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

// CBC decipherment: P(i) = D(C(i)) xor C(i-1), C(0) = iv; iv receives the last cipher block.
template <class Cipher>
void CbcDecrypt(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in,
                std::size_t length, std::uint8_t* iv, PartialBlockRule rule) {
  constexpr std::size_t B = Cipher::kBlockSize;
  std::uint8_t previous[B];
  std::memcpy(previous, iv, B);
  std::uint8_t current[B];
  std::uint8_t plain[B];
  for (; length >= B; length -= B, in += B, out += B) {
    std::memcpy(current, in, B);
    cipher.Decrypt(current, plain);
    XorBytes(out, plain, previous, B);
    std::memcpy(previous, current, B);
  }
  if (length > 0) {
    std::memset(current, rule.fill, B);
    std::memcpy(current, in, length);
    cipher.Decrypt(current, plain);
    XorBytes(plain, plain, previous, B);
    std::memcpy(out, plain, rule.writeWholeBlock ? B : length);
    if (rule.chainCompletedBlock) std::memcpy(previous, current, B);
  }
  std::memcpy(iv, previous, B);
}

// CFB decipherment and OFB with a feedback segment of s bytes (1..B): O = E(R), the next s bytes
// are XORed with the first s bytes of O, and R shifts left by s bytes taking in the s cipher
// bytes (CFB) or the s output-stream bytes (OFB). A trailing part of a segment is left
// untouched; iv receives R. A segment outside 1..B does nothing.
template <class Cipher, bool kOutputFeedback>
void SegmentFeedback(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in,
                     std::size_t length, std::uint8_t* iv, int segment) {
  constexpr std::size_t B = Cipher::kBlockSize;
  if (segment < 1 || static_cast<std::size_t>(segment) > B) return;
  const std::size_t s = static_cast<std::size_t>(segment);
  std::uint8_t reg[B];
  std::uint8_t stream[B];
  std::memcpy(reg, iv, B);
  for (; length >= s; length -= s, in += s, out += s) {
    cipher.Encrypt(reg, stream);
    std::memmove(reg, reg + s, B - s);
    std::memcpy(reg + (B - s), kOutputFeedback ? stream : in, s);
    XorBytes(out, in, stream, s);
  }
  std::memcpy(iv, reg, B);
}

template <class Cipher>
void CfbDecrypt(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in,
                std::size_t length, std::uint8_t* iv, int segment) {
  SegmentFeedback<Cipher, false>(cipher, out, in, length, iv, segment);
}

template <class Cipher>
void Ofb(const Cipher& cipher, std::uint8_t* out, const std::uint8_t* in, std::size_t length,
         std::uint8_t* iv, int segment) {
  SegmentFeedback<Cipher, true>(cipher, out, in, length, iv, segment);
}

}  // namespace cipher_internal

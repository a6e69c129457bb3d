// HAS-160 (TTAS.KO-12.0011/R2), incremental over a caller-owned context.
#pragma once

#include <cstdint>

inline constexpr int HAS160_DIGEST_SIZE = 20;

struct Has160Context {
  std::uint32_t countLow;   // low 32 bits of the number of message bits hashed so far
  std::uint32_t countHigh;  // high 32 bits
  std::uint32_t state[5];   // chaining words
  std::uint8_t buffer[64];  // message bytes not yet compressed
};

// The standard's initial state (count 0, chaining words equal to SHA-1's), for callers that do
// not set the fields themselves.
void Has160Init(Has160Context* context);
// Compresses one 64-byte block into the five chaining words.
void Has160Transform(std::uint32_t* state, const std::uint8_t* block);
// Hashes `length` more bytes.
void Has160Update(Has160Context* context, const void* data, std::uint32_t length);
// Pads, compresses and writes the 20-byte digest. The context is not cleared.
void Has160Final(Has160Context* context, std::uint8_t* digest);

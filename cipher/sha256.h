// SHA-256 (FIPS 180-4), incremental over a caller-owned context and in one call.
#pragma once

#include <cstdint>

inline constexpr int SHA256_DIGEST_SIZE = 32;

struct Sha256Context {
  std::uint32_t state[8];   // working hash words H0..H7
  std::uint32_t countLow;   // low 32 bits of the number of message bits hashed so far
  std::uint32_t countHigh;  // high 32 bits of that number
  std::uint8_t buffer[64];  // message bytes not yet compressed
};

// The initial hash value, count 0, buffer zeroed. A null context is ignored.
void Sha256Init(Sha256Context* context);
// Compresses one 64-byte block into the state.
void Sha256Transform(Sha256Context* context, const std::uint8_t* block);
// Hashes `length` more bytes.
void Sha256Update(Sha256Context* context, const void* data, std::uint32_t length);
// Pads, compresses and writes the 32-byte digest. Afterwards the state words are left
// byte-reversed with H0 cleared, so the context must be initialised again before reuse. A null
// digest writes nothing and only clears H0.
void Sha256Final(Sha256Context* context, std::uint8_t* digest);
// One call: the 32-byte digest of `length` bytes.
void Sha256(const void* data, std::uint32_t length, std::uint8_t* digest);

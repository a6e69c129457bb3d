// The checker's own HAS-160 (TTAS.KO-12.0011/R2): 64-byte blocks, little-endian words,
// a 20-byte digest.
#pragma once

#include <cstddef>
#include <cstdint>

struct has160_ctx {
  std::uint32_t state[5];
  std::uint32_t count[2];  // message bits, low word first
  std::uint8_t buffer[64];
};

int has160_init(has160_ctx* ctx);
int has160_update(has160_ctx* ctx, const std::uint8_t* data, std::size_t length);
int has160_final(std::uint8_t digest[20], has160_ctx* ctx);
void has160_transform(has160_ctx* ctx, const std::uint8_t block[64]);

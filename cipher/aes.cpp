#include "cipher/aes.h"

#include <initializer_list>

#include "cipher/internal/aes_tables.h"
#include "cipher/internal/block_modes.h"
#include "cipher/internal/byte_order.h"

namespace {

using namespace cipher_internal;

constexpr const AesTables& T = kAesTables;

inline std::uint32_t Byte0(std::uint32_t x) { return x & 0xff; }
inline std::uint32_t Byte1(std::uint32_t x) { return (x >> 8) & 0xff; }
inline std::uint32_t Byte2(std::uint32_t x) { return (x >> 16) & 0xff; }
inline std::uint32_t Byte3(std::uint32_t x) { return x >> 24; }

// AddRoundKey, Rounds - 1 table rounds (SubBytes, ShiftRows and MixColumns in one lookup per
// byte) and the last round without MixColumns.
template <int Rounds>
inline void EncryptWith(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out) {
  const auto& f = T.forward;
  std::uint32_t s0 = LoadLe32(in) ^ rk[0], s1 = LoadLe32(in + 4) ^ rk[1];
  std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2], s3 = LoadLe32(in + 12) ^ rk[3];
  for (int r = 1; r < Rounds; ++r) {
    rk += 4;
    const std::uint32_t t0 = f[0][Byte0(s0)] ^ f[1][Byte1(s1)] ^ f[2][Byte2(s2)] ^ f[3][Byte3(s3)] ^ rk[0];
    const std::uint32_t t1 = f[0][Byte0(s1)] ^ f[1][Byte1(s2)] ^ f[2][Byte2(s3)] ^ f[3][Byte3(s0)] ^ rk[1];
    const std::uint32_t t2 = f[0][Byte0(s2)] ^ f[1][Byte1(s3)] ^ f[2][Byte2(s0)] ^ f[3][Byte3(s1)] ^ rk[2];
    const std::uint32_t t3 = f[0][Byte0(s3)] ^ f[1][Byte1(s0)] ^ f[2][Byte2(s1)] ^ f[3][Byte3(s2)] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  const auto& l = T.forwardLast;
  StoreLe32(out, l[0][Byte0(s0)] ^ l[1][Byte1(s1)] ^ l[2][Byte2(s2)] ^ l[3][Byte3(s3)] ^ rk[0]);
  StoreLe32(out + 4, l[0][Byte0(s1)] ^ l[1][Byte1(s2)] ^ l[2][Byte2(s3)] ^ l[3][Byte3(s0)] ^ rk[1]);
  StoreLe32(out + 8, l[0][Byte0(s2)] ^ l[1][Byte1(s3)] ^ l[2][Byte2(s0)] ^ l[3][Byte3(s1)] ^ rk[2]);
  StoreLe32(out + 12, l[0][Byte0(s3)] ^ l[1][Byte1(s0)] ^ l[2][Byte2(s1)] ^ l[3][Byte3(s2)] ^ rk[3]);
}

// The equivalent inverse cipher: the same shape with the inverse tables, walking the decryption
// schedule from its last round key down to the first.
template <int Rounds>
inline void DecryptWith(const std::uint32_t* dk, const std::uint8_t* in, std::uint8_t* out) {
  const auto& v = T.inverse;
  const std::uint32_t* rk = dk + 4 * Rounds;
  std::uint32_t s0 = LoadLe32(in) ^ rk[0], s1 = LoadLe32(in + 4) ^ rk[1];
  std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2], s3 = LoadLe32(in + 12) ^ rk[3];
  for (int r = 1; r < Rounds; ++r) {
    rk -= 4;
    const std::uint32_t t0 = v[0][Byte0(s0)] ^ v[1][Byte1(s3)] ^ v[2][Byte2(s2)] ^ v[3][Byte3(s1)] ^ rk[0];
    const std::uint32_t t1 = v[0][Byte0(s1)] ^ v[1][Byte1(s0)] ^ v[2][Byte2(s3)] ^ v[3][Byte3(s2)] ^ rk[1];
    const std::uint32_t t2 = v[0][Byte0(s2)] ^ v[1][Byte1(s1)] ^ v[2][Byte2(s0)] ^ v[3][Byte3(s3)] ^ rk[2];
    const std::uint32_t t3 = v[0][Byte0(s3)] ^ v[1][Byte1(s2)] ^ v[2][Byte2(s1)] ^ v[3][Byte3(s0)] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk -= 4;
  const auto& l = T.inverseLast;
  StoreLe32(out, l[0][Byte0(s0)] ^ l[1][Byte1(s3)] ^ l[2][Byte2(s2)] ^ l[3][Byte3(s1)] ^ rk[0]);
  StoreLe32(out + 4, l[0][Byte0(s1)] ^ l[1][Byte1(s0)] ^ l[2][Byte2(s3)] ^ l[3][Byte3(s2)] ^ rk[1]);
  StoreLe32(out + 8, l[0][Byte0(s2)] ^ l[1][Byte1(s1)] ^ l[2][Byte2(s0)] ^ l[3][Byte3(s3)] ^ rk[2]);
  StoreLe32(out + 12, l[0][Byte0(s3)] ^ l[1][Byte1(s2)] ^ l[2][Byte2(s1)] ^ l[3][Byte3(s0)] ^ rk[3]);
}

template <int Rounds>
struct AesBlocks {
  static constexpr std::size_t kBlockSize = 16;
  const AesContext& context;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    EncryptWith<Rounds>(context.encryptionSchedule, in, out);
  }
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const {
    DecryptWith<Rounds>(context.decryptionSchedule, in, out);
  }
};

bool Has(const AesContext& context, int direction) { return (context.directions & direction) != 0; }

// Runs `body` with the block functions unrolled for the context's number of rounds, when the
// context holds the schedule of `direction`.
template <class Body>
void WithBlocks(const AesContext* context, int direction, Body body) {
  if (!Has(*context, direction)) return;
  switch (context->rounds) {
    case 10: body(AesBlocks<10>{*context}); break;
    case 12: body(AesBlocks<12>{*context}); break;
    case 14: body(AesBlocks<14>{*context}); break;
    default: break;
  }
}

// The block ECB loops and the CBC tail complete: space bytes, whole block written, and (CBC)
// the completed block chains on.
constexpr PartialBlockRule kSpaceFilled = {.fill = 0x20, .writeWholeBlock = true};
constexpr PartialBlockRule kCbcSpaceFilled = {.fill = 0x20, .chainCompletedBlock = true};

std::uint32_t SubWord(std::uint32_t w) {
  const auto& l = T.forwardLast;
  return l[0][Byte0(w)] | l[1][Byte1(w)] | l[2][Byte2(w)] | l[3][Byte3(w)];
}

std::uint32_t InvMixColumn(std::uint32_t w) {
  const auto& m = T.invMix;
  return m[0][Byte0(w)] ^ m[1][Byte1(w)] ^ m[2][Byte2(w)] ^ m[3][Byte3(w)];
}

// FIPS 197 key expansion into 4 * (rounds + 1) words.
void ExpandKey(const std::uint8_t* key, int keyWords, int rounds, std::uint32_t* w) {
  for (int i = 0; i < keyWords; ++i) w[i] = LoadLe32(key + 4 * i);
  std::uint32_t roundConstant = 0x01;
  for (int i = keyWords; i < 4 * (rounds + 1); ++i) {
    std::uint32_t t = w[i - 1];
    if (i % keyWords == 0) {
      t = SubWord((t >> 8) | (t << 24)) ^ roundConstant;  // RotWord, SubWord, Rcon
      roundConstant = (roundConstant << 1) ^ ((roundConstant & 0x80) ? 0x11b : 0);
    } else if (keyWords > 6 && i % keyWords == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - keyWords] ^ t;
  }
}

}  // namespace

int AesSetKey(AesContext* context, const std::uint8_t* key, int keyBytes, int directions) {
  context->directions = static_cast<std::uint8_t>((context->directions & ~3) | (directions & 3));
  const bool valid = keyBytes == 16 || keyBytes == 24 || keyBytes == 32;
  const int keyWords = keyBytes / 4;
  const int rounds = keyWords + 6;
  for (int direction : {AES_DIRECTION_ENCRYPT, AES_DIRECTION_DECRYPT}) {
    if (!(directions & direction)) continue;
    if (keyBytes == 0) return static_cast<int>(4 * context->keyWords);
    if (!valid) {
      context->directions &= static_cast<std::uint8_t>(~3);
      return 0;
    }
    if (direction == AES_DIRECTION_ENCRYPT) {
      ExpandKey(key, keyWords, rounds, context->encryptionSchedule);
    } else {
      std::uint32_t* w = context->decryptionSchedule;
      ExpandKey(key, keyWords, rounds, w);
      for (int i = 4; i < 4 * rounds; ++i) w[i] = InvMixColumn(w[i]);
    }
    context->keyWords = static_cast<std::uint32_t>(keyWords);
    context->rounds = static_cast<std::uint32_t>(rounds);
  }
  return 1;
}

int AesEncryptBlock(const AesContext* context, const std::uint8_t* input, std::uint8_t* output) {
  int done = 0;
  WithBlocks(context, AES_DIRECTION_ENCRYPT, [&](auto aes) {
    aes.Encrypt(input, output);
    done = 1;
  });
  return done;
}

int AesDecryptBlock(const AesContext* context, const std::uint8_t* input, std::uint8_t* output) {
  int done = 0;
  WithBlocks(context, AES_DIRECTION_DECRYPT, [&](auto aes) {
    aes.Decrypt(input, output);
    done = 1;
  });
  return done;
}

void AesEcbEncrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length) {
  WithBlocks(context, AES_DIRECTION_ENCRYPT,
             [&](auto aes) { EcbEncrypt(aes, output, input, length, kSpaceFilled); });
}

void AesEcbDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length) {
  WithBlocks(context, AES_DIRECTION_DECRYPT,
             [&](auto aes) { EcbDecrypt(aes, output, input, length, kSpaceFilled); });
}

void AesCbcDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length, std::uint8_t* iv) {
  WithBlocks(context, AES_DIRECTION_DECRYPT,
             [&](auto aes) { CbcDecrypt(aes, output, input, length, iv, kCbcSpaceFilled); });
}

void AesCfbDecrypt(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
                   std::size_t length, std::uint8_t* iv, int segment) {
  WithBlocks(context, AES_DIRECTION_ENCRYPT,
             [&](auto aes) { CfbDecrypt(aes, output, input, length, iv, segment); });
}

void AesOfb(const AesContext* context, std::uint8_t* output, const std::uint8_t* input,
            std::size_t length, std::uint8_t* iv, int segment) {
  WithBlocks(context, AES_DIRECTION_ENCRYPT,
             [&](auto aes) { Ofb(aes, output, input, length, iv, segment); });
}

// The cipher dispatcher: enciphers a whole buffer in ECB mode and deciphers one in ECB, CBC, CFB
// or OFB mode with any of the library's block ciphers, with PKCS #7 padding.
//
//   SymContext context{};
//   SymInitContext(SYM_ALG_SEED, SYM_MODE_ECB, &context, key, nullptr, &status);
//   CryptBuf* cipher = SymEncryptBuffer(plain, &context, &status);
//   ...
//   SymReleaseContext(&context);
//
// Results are new buffers owned by the caller (CryptBufFree), or null with a status code.
#pragma once

#include <cstdint>

#include "cipher/crypt_buf.h"

// Algorithm ids.
inline constexpr std::int32_t SYM_ALG_TDES2 = 2;     // triple DES, two keys (K1, K2, K1)
inline constexpr std::int32_t SYM_ALG_TDES3 = 3;     // triple DES, three keys
inline constexpr std::int32_t SYM_ALG_BLOWFISH = 8;  // key: the key buffer's length (up to 72 used)
inline constexpr std::int32_t SYM_ALG_SEED = 9;
inline constexpr std::int32_t SYM_ALG_AES128 = 10;
inline constexpr std::int32_t SYM_ALG_AES192 = 11;
inline constexpr std::int32_t SYM_ALG_AES256 = 12;

// Mode numbers. Enciphering is always ECB; the mode only decides whether an IV is taken.
inline constexpr std::int32_t SYM_MODE_CBC = 1;
inline constexpr std::int32_t SYM_MODE_ECB = 2;
inline constexpr std::int32_t SYM_MODE_CFB = 3;
inline constexpr std::int32_t SYM_MODE_OFB = 4;

// CFB and OFB always feed back this many bytes, also over the 16-byte ciphers.
inline constexpr std::int32_t SYM_FEEDBACK_SEGMENT = 8;

struct SymContext {
  std::int32_t algorithm;
  std::int32_t mode;       // as given to SymInitContext
  std::int32_t segment;    // feedback segment in bytes for CFB and OFB
  std::int32_t reserved;   // 0
  std::uint8_t iv[16];     // IV, and after a CBC/CFB/OFB decipherment the chaining value it left
  std::uint8_t* key;       // key length + 1 bytes, zero-filled, holding the key
  std::int32_t keyLength;  // key bytes the cipher uses
};

// Fills `context` from a key buffer (cut or zero-padded to the algorithm's key length) and, for
// modes 1, 3 and 4, an IV buffer (cut or zero-padded; a null IV gives zeros). An unknown id
// reports CRYPT_STATUS_BAD_CONTEXT but still fills the context (no key bytes, no IV), as does a
// failed key allocation. Success writes no status. Release with SymReleaseContext.
void SymInitContext(std::int32_t algorithm, std::int32_t mode, SymContext* context,
                    const CryptBuf* key, const CryptBuf* iv, CryptStatus* status);
// Frees the key block that SymInitContext allocated and clears the key fields.
void SymReleaseContext(SymContext* context);

// PKCS #7-padded ECB encipherment, whatever mode the context names. The key schedule is built
// for this call only. Failure: null and CRYPT_STATUS_ENCRYPT_FAILED.
CryptBuf* SymEncryptBuffer(const CryptBuf* plain, const SymContext* context,
                           CryptStatus* status);
// Decipherment in `mode` (not the context's mode field) followed by the PKCS #7 check and strip.
// CBC, CFB and OFB start from the context's IV and leave their chaining value there, so a
// further call continues the chain. Failure (no bytes, bad length for ECB/CBC, unknown id or
// mode, bad padding): null and CRYPT_STATUS_DECRYPT_FAILED.
CryptBuf* SymDecryptBuffer(SymContext* context, const CryptBuf* cipher, std::int32_t mode,
                           CryptStatus* status);
// SEED in ECB mode in one call. When `status` is given it must hold CRYPT_STATUS_OK on entry
// (as left by the buffer creation before it); otherwise nothing is enciphered and null returned.
CryptBuf* SymEncrypt(const CryptBuf* key, const CryptBuf* iv, const CryptBuf* plain,
                     CryptStatus* status);

#include "cipher/sym_crypt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/des.h"
#include "cipher/seed.h"

namespace {

void SetStatus(CryptStatus* status, CryptStatus value) {
  if (status) *status = value;
}

bool IsChainingMode(std::int32_t mode) {
  return mode == SYM_MODE_CBC || mode == SYM_MODE_CFB || mode == SYM_MODE_OFB;
}

// How each cipher is driven: its schedule type, the set-up (for the enciphering direction, or
// the deciphering one where the cipher keeps them apart) and its ECB and chaining functions.
enum class Direction { kEncrypt, kDecrypt };

// AES keeps a schedule per direction: the one the mode runs is set up.
template <int KeyBytes>
struct AesSuite {
  using Schedule = AesContext;
  static void SetUp(const std::uint8_t* key, std::int32_t, Direction direction, Schedule* s) {
    *s = AesContext{};
    AesSetKey(s, key, KeyBytes,
              direction == Direction::kEncrypt ? AES_DIRECTION_ENCRYPT : AES_DIRECTION_DECRYPT);
  }
  static void EcbEncrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    AesEcbEncrypt(&s, out, in, n);
  }
  static void EcbDecrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    AesEcbDecrypt(&s, out, in, n);
  }
  static constexpr auto CbcDecrypt = AesCbcDecrypt;
  static constexpr auto CfbDecrypt = AesCfbDecrypt;
  static constexpr auto Ofb = AesOfb;
};

// Ciphers keyed by a fixed number of bytes, one schedule serving both directions.
template <class S, auto KeySchedule, auto Encrypt, auto Decrypt, auto Cbc, auto Cfb, auto Out>
struct FixedKeySuite {
  using Schedule = S;
  static void SetUp(const std::uint8_t* key, std::int32_t, Direction, Schedule* s) {
    KeySchedule(key, s);
  }
  static void EcbEncrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    Encrypt(out, in, n, &s);
  }
  static void EcbDecrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    Decrypt(out, in, n, &s);
  }
  static constexpr auto CbcDecrypt = Cbc;
  static constexpr auto CfbDecrypt = Cfb;
  static constexpr auto Ofb = Out;
};
using SeedSuite = FixedKeySuite<SeedRoundKeys, SeedKeySchedule, SeedEcbEncrypt, SeedEcbDecrypt,
                                SeedCbcDecrypt, SeedCfbDecrypt, SeedOfb>;
using Tdes2Suite = FixedKeySuite<Tdes2Schedule, Tdes2KeySchedule, Tdes2EcbEncrypt,
                                 Tdes2EcbDecrypt, Tdes2CbcDecrypt, Tdes2CfbDecrypt, Tdes2Ofb>;
using Tdes3Suite = FixedKeySuite<Tdes3Schedule, Tdes3KeySchedule, Tdes3EcbEncrypt,
                                 Tdes3EcbDecrypt, Tdes3CbcDecrypt, Tdes3CfbDecrypt, Tdes3Ofb>;

// Blowfish takes as many key bytes as the context holds.
struct BlowfishSuite {
  using Schedule = BlowfishKey;
  static void SetUp(const std::uint8_t* key, std::int32_t keyLength, Direction, Schedule* s) {
    BlowfishSetKey(key, keyLength, s);
  }
  static void EcbEncrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    BlowfishEcbEncrypt(out, in, n, &s);
  }
  static void EcbDecrypt(const Schedule& s, std::uint8_t* out, const std::uint8_t* in,
                         std::size_t n) {
    BlowfishEcbDecrypt(out, in, n, &s);
  }
  static constexpr auto CbcDecrypt = BlowfishCbcDecrypt;
  static constexpr auto CfbDecrypt = BlowfishCfbDecrypt;
  static constexpr auto Ofb = BlowfishOfb;
};

using EncryptFunction = void (*)(const std::uint8_t* key, std::int32_t keyLength,
                                 std::uint8_t* out, const std::uint8_t* in, std::size_t n);
using DecryptFunction = void (*)(const std::uint8_t* key, std::int32_t keyLength,
                                 std::int32_t mode, std::uint8_t* iv, int segment,
                                 std::uint8_t* out, const std::uint8_t* in, std::size_t n);

template <class Suite>
void EncryptEcbWith(const std::uint8_t* key, std::int32_t keyLength, std::uint8_t* out,
                    const std::uint8_t* in, std::size_t n) {
  typename Suite::Schedule schedule;
  Suite::SetUp(key, keyLength, Direction::kEncrypt, &schedule);
  Suite::EcbEncrypt(schedule, out, in, n);
}

// CFB and OFB run the forward cipher; ECB and CBC the inverse one.
template <class Suite>
void DecryptWith(const std::uint8_t* key, std::int32_t keyLength, std::int32_t mode,
                 std::uint8_t* iv, int segment, std::uint8_t* out, const std::uint8_t* in,
                 std::size_t n) {
  typename Suite::Schedule schedule;
  const bool forward = mode == SYM_MODE_CFB || mode == SYM_MODE_OFB;
  Suite::SetUp(key, keyLength, forward ? Direction::kEncrypt : Direction::kDecrypt, &schedule);
  switch (mode) {
    case SYM_MODE_ECB: Suite::EcbDecrypt(schedule, out, in, n); break;
    case SYM_MODE_CBC: Suite::CbcDecrypt(&schedule, out, in, n, iv); break;
    case SYM_MODE_CFB: Suite::CfbDecrypt(&schedule, out, in, n, iv, segment); break;
    case SYM_MODE_OFB: Suite::Ofb(&schedule, out, in, n, iv, segment); break;
  }
}

struct CipherEntry {
  std::int32_t id;
  std::int32_t keyBytes;  // 0: as many as the key buffer holds
  std::int32_t blockSize;
  EncryptFunction encrypt;
  DecryptFunction decrypt;
};

template <class Suite>
constexpr CipherEntry Entry(std::int32_t id, std::int32_t keyBytes, std::int32_t blockSize) {
  return {id, keyBytes, blockSize, EncryptEcbWith<Suite>, DecryptWith<Suite>};
}

constexpr CipherEntry kCiphers[] = {
    Entry<Tdes2Suite>(SYM_ALG_TDES2, 16, 8),
    Entry<Tdes3Suite>(SYM_ALG_TDES3, 24, 8),
    Entry<BlowfishSuite>(SYM_ALG_BLOWFISH, 0, 8),
    Entry<SeedSuite>(SYM_ALG_SEED, 16, 16),
    Entry<AesSuite<16>>(SYM_ALG_AES128, 16, 16),
    Entry<AesSuite<24>>(SYM_ALG_AES192, 24, 16),
    Entry<AesSuite<32>>(SYM_ALG_AES256, 32, 16),
};

constexpr std::int32_t kLargestFixedKey = 32;

const CipherEntry* FindCipher(std::int32_t id) {
  for (const CipherEntry& entry : kCiphers) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The key bytes a cipher is set up with: the context's key cut or zero-padded to the cipher's
// fixed length, or the context's whole key for a cipher that takes any length.
class KeyMaterial {
 public:
  KeyMaterial(const CipherEntry& cipher, const SymContext& context) {
    const std::int32_t have = context.key ? std::max(context.keyLength, 0) : 0;
    if (cipher.keyBytes == 0) {
      bytes_ = context.key ? context.key : fixed_;
      length_ = have;
    } else {
      if (have > 0) {
        std::memcpy(fixed_, context.key, static_cast<std::size_t>(std::min(have, cipher.keyBytes)));
      }
      bytes_ = fixed_;
      length_ = cipher.keyBytes;
    }
  }
  const std::uint8_t* bytes() const { return bytes_; }
  std::int32_t length() const { return length_; }

 private:
  std::uint8_t fixed_[kLargestFixedKey] = {};
  const std::uint8_t* bytes_;
  std::int32_t length_;
};

// The PKCS #7 pad count of a deciphered text, or 0 when the padding is not well formed.
std::int32_t PadCount(const std::uint8_t* text, std::int32_t length, std::int32_t blockSize) {
  const std::int32_t n = text[length - 1];
  if (n < 1 || n > blockSize || n > length) return 0;
  for (std::int32_t i = length - n; i < length; ++i) {
    if (text[i] != n) return 0;
  }
  return n;
}

CryptBuf* EncryptOrNull(const CryptBuf* plain, const SymContext* context) {
  if (!plain || !plain->data || !context || plain->len < 0) return nullptr;
  if (plain->len > std::numeric_limits<std::int32_t>::max() - 16) return nullptr;
  const CipherEntry* cipher = FindCipher(context->algorithm);
  if (!cipher) return nullptr;

  UniqueCryptBuf output(CryptBufAlloc(plain->len + 16));
  UniqueCryptBuf work(CryptBufAlloc(plain->len + 16));
  if (!output || !work) return nullptr;

  const std::int32_t b = cipher->blockSize;
  const std::int32_t pad = b - plain->len % b;
  const std::int32_t padded = plain->len + pad;
  std::memcpy(work->data, plain->data, static_cast<std::size_t>(plain->len));
  std::memset(work->data + plain->len, pad, static_cast<std::size_t>(pad));
  work->len = padded;  // so that the working copy is wiped when released

  const KeyMaterial key(*cipher, *context);
  cipher->encrypt(key.bytes(), key.length(), output->data, work->data,
                  static_cast<std::size_t>(padded));
  output->len = padded;
  return output.release();
}

CryptBuf* DecryptOrNull(SymContext* context, const CryptBuf* cipherText, std::int32_t mode) {
  if (!context || !cipherText || !cipherText->data || cipherText->len <= 0) return nullptr;
  const CipherEntry* cipher = FindCipher(context->algorithm);
  if (!cipher) return nullptr;
  if (mode != SYM_MODE_ECB && !IsChainingMode(mode)) return nullptr;
  const std::int32_t length = cipherText->len;
  if ((mode == SYM_MODE_ECB || mode == SYM_MODE_CBC) && length % cipher->blockSize != 0) {
    return nullptr;
  }

  UniqueCryptBuf output(CryptBufAlloc(length));
  if (!output) return nullptr;
  const KeyMaterial key(*cipher, *context);
  // A CFB or OFB text that ends in part of a segment leaves zero bytes at its end, which the
  // padding check below refuses.
  cipher->decrypt(key.bytes(), key.length(), mode, context->iv, context->segment, output->data,
                  cipherText->data, static_cast<std::size_t>(length));
  output->len = length;

  const std::int32_t pad = PadCount(output->data, length, cipher->blockSize);
  if (pad == 0) return nullptr;
  output->len = length - pad;
  return output.release();
}

}  // namespace

void SymInitContext(std::int32_t algorithm, std::int32_t mode, SymContext* context,
                    const CryptBuf* key, const CryptBuf* iv, CryptStatus* status) {
  if (!context) {
    SetStatus(status, CRYPT_STATUS_BAD_CONTEXT);
    return;
  }
  context->algorithm = algorithm;
  context->mode = mode;
  context->segment = SYM_FEEDBACK_SEGMENT;
  context->reserved = 0;

  std::int32_t keyBytes = 0;
  std::int32_t ivBytes = 0;
  if (const CipherEntry* cipher = FindCipher(algorithm)) {
    const std::int32_t given = key && key->data ? std::max(key->len, 0) : 0;
    keyBytes = cipher->keyBytes == 0 ? given : cipher->keyBytes;
    ivBytes = IsChainingMode(mode) ? cipher->blockSize : 0;
  } else {
    SetStatus(status, CRYPT_STATUS_BAD_CONTEXT);
  }

  context->key = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(keyBytes) + 1, 1));
  if (!context->key) {
    context->keyLength = 0;
    SetStatus(status, CRYPT_STATUS_BAD_CONTEXT);
    return;
  }
  if (key && key->data && key->len > 0) {
    CryptCopyBytes(context->key, key->data, static_cast<std::size_t>(std::min(key->len, keyBytes)));
  }
  context->keyLength = keyBytes;

  if (IsChainingMode(mode)) {
    std::memset(context->iv, 0, sizeof context->iv);
    if (iv && iv->data && iv->len > 0) {
      CryptCopyBytes(context->iv, iv->data, static_cast<std::size_t>(std::min(iv->len, ivBytes)));
    }
  }
}

void SymReleaseContext(SymContext* context) {
  if (!context) return;
  std::free(context->key);
  context->key = nullptr;
  context->keyLength = 0;
}

CryptBuf* SymEncryptBuffer(const CryptBuf* plain, const SymContext* context,
                           CryptStatus* status) {
  CryptBuf* result = EncryptOrNull(plain, context);
  SetStatus(status, result ? CRYPT_STATUS_OK : CRYPT_STATUS_ENCRYPT_FAILED);
  return result;
}

CryptBuf* SymDecryptBuffer(SymContext* context, const CryptBuf* cipher, std::int32_t mode,
                           CryptStatus* status) {
  CryptBuf* result = DecryptOrNull(context, cipher, mode);
  SetStatus(status, result ? CRYPT_STATUS_OK : CRYPT_STATUS_DECRYPT_FAILED);
  return result;
}

CryptBuf* SymEncrypt(const CryptBuf* key, const CryptBuf* iv, const CryptBuf* plain,
                     CryptStatus* status) {
  SymContext context{};
  SymInitContext(SYM_ALG_SEED, SYM_MODE_ECB, &context, key, iv, status);
  if (status && *status != CRYPT_STATUS_OK) {
    SymReleaseContext(&context);
    return nullptr;
  }
  CryptBuf* result = SymEncryptBuffer(plain, &context, status);
  SymReleaseContext(&context);
  return result;
}

// The dispatcher: PKCS #7 padding and its check, key and IV cutting, modes, IV chaining across
// calls, and the status codes of every failure.

#include "cipher/sym_crypt.h"

#include <gtest/gtest.h>

#include "cipher_under_test.h"
#include "hex.h"
#include "openssl_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::CipherUnderTest;
using cipher_test::Mode;
using cipher_test::ToHex;

UniqueCryptBuf Buffer(const Bytes& bytes) {
  return UniqueCryptBuf(
      CryptBufFromBytes(static_cast<std::int32_t>(bytes.size()), bytes.data(), nullptr));
}

Bytes Contents(const CryptBuf* buffer) { return Bytes(buffer->data, buffer->data + buffer->len); }

// A context filled by SymInitContext and released at the end of the scope.
class Context {
 public:
  Context(std::int32_t algorithm, std::int32_t mode, const Bytes& key, const Bytes& iv = {}) {
    const UniqueCryptBuf k = Buffer(key), v = Buffer(iv);
    status_ = CRYPT_STATUS_OK;
    SymInitContext(algorithm, mode, &context_, k.get(), iv.empty() ? nullptr : v.get(), &status_);
  }
  ~Context() { SymReleaseContext(&context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  SymContext* get() { return &context_; }
  CryptStatus status() const { return status_; }

 private:
  SymContext context_{};
  CryptStatus status_;
};

// Enciphers through the dispatcher; expects success.
Bytes Encrypt(std::int32_t algorithm, const Bytes& key, const Bytes& plain,
              std::int32_t mode = SYM_MODE_ECB) {
  Context context(algorithm, mode, key);
  CryptStatus status = 0;
  const UniqueCryptBuf in = Buffer(plain);
  const UniqueCryptBuf out(SymEncryptBuffer(in.get(), context.get(), &status));
  EXPECT_EQ(status, CRYPT_STATUS_OK);
  return out ? Contents(out.get()) : Bytes{};
}

// Deciphers through the dispatcher; an empty optional-like result on failure with its status.
struct Decrypted {
  bool ok;
  Bytes text;
  CryptStatus status;
};

Decrypted Decrypt(SymContext* context, const Bytes& cipher, std::int32_t mode) {
  CryptStatus status = 0;
  const UniqueCryptBuf in = Buffer(cipher);
  const UniqueCryptBuf out(SymDecryptBuffer(context, in.get(), mode, &status));
  return {out != nullptr, out ? Contents(out.get()) : Bytes{}, status};
}

class EveryCipher : public testing::TestWithParam<CipherUnderTest> {};

TEST_P(EveryCipher, PadsToWholeBlocksAndRoundTrips) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  for (std::size_t n : {0, 1, 7, 8, 15, 16, 17, 100}) {
    const Bytes plain = cipher_test::RandomBytes(n);
    const Bytes cipher = Encrypt(c.algorithmId, key, plain);
    EXPECT_EQ(cipher.size(), (n / c.blockSize + 1) * c.blockSize) << n << " bytes";
    Context context(c.algorithmId, SYM_MODE_ECB, key);
    const Decrypted back = Decrypt(context.get(), cipher, SYM_MODE_ECB);
    ASSERT_TRUE(back.ok) << n << " bytes";
    EXPECT_EQ(back.status, CRYPT_STATUS_OK);
    EXPECT_EQ(ToHex(back.text), ToHex(plain));
  }
}

TEST_P(EveryCipher, EnciphersLikeOpenSslEcbWithPkcs7) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes plain = cipher_test::RandomBytes(45);
  EXPECT_EQ(ToHex(Encrypt(c.algorithmId, key, plain)),
            ToHex(cipher_test::OpenSslCrypt(c.openssl + "-ECB", true, key, {}, plain, true)));
}

TEST_P(EveryCipher, EnciphersInEcbWhateverModeTheContextNames) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes plain = cipher_test::RandomBytes(40);
  const Bytes ecb = Encrypt(c.algorithmId, key, plain, SYM_MODE_ECB);
  for (std::int32_t mode : {SYM_MODE_CBC, SYM_MODE_CFB, SYM_MODE_OFB}) {
    EXPECT_EQ(ToHex(Encrypt(c.algorithmId, key, plain, mode)), ToHex(ecb)) << "mode " << mode;
  }
}

// Deciphers in every mode what OpenSSL (or the feedback reference, for 8-byte segments over a
// 16-byte block) enciphered from a PKCS #7-padded text, in two calls that continue the chain.
TEST_P(EveryCipher, DeciphersEveryModeAndContinuesTheChain) {
  const CipherUnderTest& c = GetParam();
  struct ModeCase {
    std::int32_t mode;
    std::string peer;
  };
  const bool fullSegment = c.blockSize == 8;
  const ModeCase modes[] = {
      {SYM_MODE_ECB, c.openssl + "-ECB"},
      {SYM_MODE_CBC, c.openssl + "-CBC"},
      {SYM_MODE_CFB, fullSegment ? c.openssl + "-CFB" : ""},
      {SYM_MODE_OFB, fullSegment ? c.openssl + "-OFB" : ""},
  };
  for (const ModeCase& m : modes) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    const Bytes key = cipher_test::RandomBytes(c.keySize);
    const Bytes iv = cipher_test::RandomBytes(c.blockSize);
    // Two messages, each padded on its own, enciphered as one stream.
    const Bytes first = cipher_test::RandomBytes(21), second = cipher_test::RandomBytes(2 * c.blockSize);
    auto pad = [&](Bytes text) {
      const std::size_t p = c.blockSize - text.size() % c.blockSize;
      text.insert(text.end(), p, static_cast<std::uint8_t>(p));
      return text;
    };
    Bytes padded = pad(first);
    const std::size_t split = padded.size();
    const Bytes paddedSecond = pad(second);
    padded.insert(padded.end(), paddedSecond.begin(), paddedSecond.end());
    const Bytes stream =
        m.peer.empty()
            ? cipher_test::ReferenceFeedbackEncrypt(c.openssl + "-ECB", key, iv, padded,
                                                    SYM_FEEDBACK_SEGMENT, m.mode == SYM_MODE_OFB)
            : cipher_test::OpenSslCrypt(m.peer, true, key, m.mode == SYM_MODE_ECB ? Bytes{} : iv,
                                        padded);

    Context context(c.algorithmId, m.mode, key, iv);
    const Decrypted one = Decrypt(context.get(), Bytes(stream.begin(), stream.begin() + split), m.mode);
    const Decrypted two = Decrypt(context.get(), Bytes(stream.begin() + split, stream.end()), m.mode);
    ASSERT_TRUE(one.ok && two.ok);
    EXPECT_EQ(ToHex(one.text), ToHex(first));
    EXPECT_EQ(ToHex(two.text), ToHex(second));
  }
}

TEST_P(EveryCipher, RefusesMalformedPadding) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const auto b = static_cast<std::uint8_t>(c.blockSize);
  // Last blocks whose padding is wrong: a count of 0, a count above the block, one byte that
  // differs from the count.
  Bytes zero(c.blockSize, 0), tooLarge(c.blockSize, static_cast<std::uint8_t>(b + 1)),
      inconsistent(c.blockSize, 3);
  inconsistent[c.blockSize - 2] = 4;
  for (const Bytes& block : {zero, tooLarge, inconsistent}) {
    Bytes cipher, unused;
    cipher = c.Run(key, Mode::kEcbEncrypt, block, unused);
    Context context(c.algorithmId, SYM_MODE_ECB, key);
    const Decrypted result = Decrypt(context.get(), cipher, SYM_MODE_ECB);
    EXPECT_FALSE(result.ok) << ToHex(block);
    EXPECT_EQ(result.status, CRYPT_STATUS_DECRYPT_FAILED);
  }
  // A whole block of padding is fine.
  Bytes full(c.blockSize, b), unused;
  Context context(c.algorithmId, SYM_MODE_ECB, key);
  const Decrypted empty = Decrypt(context.get(), c.Run(key, Mode::kEcbEncrypt, full, unused), SYM_MODE_ECB);
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.text.empty());
}

TEST_P(EveryCipher, RefusesLengthsThatAreNotWholeBlocksOrSegments) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes cipher = Encrypt(c.algorithmId, key, cipher_test::RandomBytes(20));
  const Bytes cut(cipher.begin(), cipher.end() - 3);
  for (std::int32_t mode : {SYM_MODE_ECB, SYM_MODE_CBC, SYM_MODE_CFB, SYM_MODE_OFB}) {
    Context context(c.algorithmId, mode, key);
    const Decrypted result = Decrypt(context.get(), cut, mode);
    EXPECT_FALSE(result.ok) << "mode " << mode;
    EXPECT_EQ(result.status, CRYPT_STATUS_DECRYPT_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, EveryCipher, testing::ValuesIn(cipher_test::AllCiphers()),
                         [](const auto& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// A stream text of one 8-byte segment under a 16-byte block cipher whose last byte deciphers to a
// count of 9 to 16: the count runs past the start of the text, and the check must not follow it.
TEST(Dispatcher, APadCountLongerThanAShortStreamTextIsRefused) {
  for (const char* name : {"SEED", "AES-128"}) {
    const CipherUnderTest& c = cipher_test::CipherNamed(name);
    const Bytes key = cipher_test::RandomBytes(c.keySize);
    const Bytes iv = cipher_test::RandomBytes(c.blockSize);
    const Bytes plain(8, 12);
    // The first segment of CFB, as of OFB, is the text XOR the enciphered IV.
    Bytes chain = iv;
    const Bytes cipher = c.Run(key, Mode::kOfb, plain, chain, 8);
    for (std::int32_t mode : {SYM_MODE_CFB, SYM_MODE_OFB}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      Context context(c.algorithmId, mode, key, iv);
      const Decrypted result = Decrypt(context.get(), cipher, mode);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.status, CRYPT_STATUS_DECRYPT_FAILED);
    }
  }
}

TEST(Dispatcher, EmptyTextBecomesOneBlockOfPaddingAndComesBackEmpty) {
  const Bytes key(16, 0x42);
  const Bytes cipher = Encrypt(SYM_ALG_SEED, key, {});
  EXPECT_EQ(cipher.size(), 16u);
  Context context(SYM_ALG_SEED, SYM_MODE_ECB, key);
  const Decrypted back = Decrypt(context.get(), cipher, SYM_MODE_ECB);
  ASSERT_TRUE(back.ok);
  EXPECT_TRUE(back.text.empty());
}

TEST(Dispatcher, UnknownIdsAndModesFailWithTheirCodes) {
  const Bytes key(16, 1);
  Context unknown(1, SYM_MODE_ECB, key);
  EXPECT_EQ(unknown.status(), CRYPT_STATUS_BAD_CONTEXT);
  EXPECT_EQ(unknown.get()->keyLength, 0);

  CryptStatus status = 0;
  const UniqueCryptBuf plain = Buffer({1, 2, 3});
  EXPECT_EQ(SymEncryptBuffer(plain.get(), unknown.get(), &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_ENCRYPT_FAILED);
  EXPECT_EQ(Decrypt(unknown.get(), Bytes(16, 0), SYM_MODE_ECB).status,
            CRYPT_STATUS_DECRYPT_FAILED);

  const Bytes cipher = Encrypt(SYM_ALG_SEED, key, {1, 2, 3});
  Context seed(SYM_ALG_SEED, SYM_MODE_ECB, key);
  for (std::int32_t mode : {0, 5, -1}) {
    const Decrypted result = Decrypt(seed.get(), cipher, mode);
    EXPECT_FALSE(result.ok) << "mode " << mode;
    EXPECT_EQ(result.status, CRYPT_STATUS_DECRYPT_FAILED);
  }
}

TEST(Dispatcher, MissingOrEmptyBuffersFail) {
  Context seed(SYM_ALG_SEED, SYM_MODE_ECB, Bytes(16, 1));
  CryptStatus status = 0;
  EXPECT_EQ(SymEncryptBuffer(nullptr, seed.get(), &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_ENCRYPT_FAILED);
  UniqueCryptBuf noBlock(CryptBufNew());
  EXPECT_EQ(SymEncryptBuffer(noBlock.get(), seed.get(), &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_ENCRYPT_FAILED);

  EXPECT_EQ(SymDecryptBuffer(seed.get(), nullptr, SYM_MODE_ECB, &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_DECRYPT_FAILED);
  EXPECT_EQ(SymDecryptBuffer(seed.get(), noBlock.get(), SYM_MODE_ECB, &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_DECRYPT_FAILED);
  EXPECT_FALSE(Decrypt(seed.get(), {}, SYM_MODE_ECB).ok);
}

TEST(Dispatcher, InitCutsOrPadsTheKeyAndTakesTheIvOnlyForChainingModes) {
  const Bytes longKey = cipher_test::RandomBytes(40);
  Context cut(SYM_ALG_SEED, SYM_MODE_ECB, longKey);
  EXPECT_EQ(cut.get()->keyLength, 16);
  EXPECT_EQ(ToHex(Bytes(cut.get()->key, cut.get()->key + 17)),
            ToHex(Bytes(longKey.begin(), longKey.begin() + 16)) + "00");
  // A 40-byte key enciphers like its first 16 bytes.
  const Bytes plain = cipher_test::RandomBytes(30);
  EXPECT_EQ(ToHex(Encrypt(SYM_ALG_SEED, longKey, plain)),
            ToHex(Encrypt(SYM_ALG_SEED, Bytes(longKey.begin(), longKey.begin() + 16), plain)));

  Context shortKey(SYM_ALG_SEED, SYM_MODE_ECB, {1, 2, 3});
  EXPECT_EQ(ToHex(Bytes(shortKey.get()->key, shortKey.get()->key + 16)),
            "01020300000000000000000000000000");

  const Bytes longIv = cipher_test::RandomBytes(20);
  Context cbc(SYM_ALG_SEED, SYM_MODE_CBC, Bytes(16, 1), longIv);
  EXPECT_EQ(ToHex(Bytes(cbc.get()->iv, cbc.get()->iv + 16)),
            ToHex(Bytes(longIv.begin(), longIv.begin() + 16)));
  Context cfb(SYM_ALG_SEED, SYM_MODE_CFB, Bytes(16, 1), {9});
  EXPECT_EQ(ToHex(Bytes(cfb.get()->iv, cfb.get()->iv + 16)), "09000000000000000000000000000000");
  EXPECT_EQ(cfb.get()->segment, 8);

  // ECB leaves whatever IV the context held; a chaining mode keeps nothing of an earlier IV.
  SymContext reused{};
  std::fill(std::begin(reused.iv), std::end(reused.iv), 0xee);
  const UniqueCryptBuf key = Buffer(Bytes(16, 1)), iv = Buffer(Bytes(16, 2)), shortIv = Buffer({9});
  SymInitContext(SYM_ALG_SEED, SYM_MODE_ECB, &reused, key.get(), iv.get(), nullptr);
  EXPECT_EQ(reused.iv[0], 0xee);
  SymReleaseContext(&reused);
  SymInitContext(SYM_ALG_SEED, SYM_MODE_CBC, &reused, key.get(), iv.get(), nullptr);
  SymReleaseContext(&reused);
  SymInitContext(SYM_ALG_SEED, SYM_MODE_CBC, &reused, key.get(), shortIv.get(), nullptr);
  EXPECT_EQ(ToHex(Bytes(reused.iv, reused.iv + 16)), "09000000000000000000000000000000");
  SymReleaseContext(&reused);
}

TEST(Dispatcher, AShortAesKeyIsPaddedWithZeroBytes) {
  const Bytes key13 = cipher_test::RandomBytes(13);
  Bytes key32 = key13;
  key32.resize(32, 0);
  const Bytes plain = cipher_test::RandomBytes(50);
  EXPECT_EQ(ToHex(Encrypt(SYM_ALG_AES256, key13, plain)),
            ToHex(cipher_test::OpenSslCrypt("AES-256-ECB", true, key32, {}, plain, true)));
}

TEST(Dispatcher, SymEncryptIsSeedEcbAndRespectsAFailedStatus) {
  const Bytes key = cipher_test::RandomBytes(16), plain = cipher_test::RandomBytes(33);
  const UniqueCryptBuf k = Buffer(key), text = Buffer(plain);

  CryptStatus status = CRYPT_STATUS_OK;
  const UniqueCryptBuf out(SymEncrypt(k.get(), nullptr, text.get(), &status));
  ASSERT_TRUE(out);
  EXPECT_EQ(status, CRYPT_STATUS_OK);
  EXPECT_EQ(ToHex(Contents(out.get())), ToHex(Encrypt(SYM_ALG_SEED, key, plain)));

  status = CRYPT_STATUS_NO_MEMORY;  // left over from a failed step before
  EXPECT_EQ(SymEncrypt(k.get(), nullptr, text.get(), &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_NO_MEMORY);

  const UniqueCryptBuf unchecked(SymEncrypt(k.get(), nullptr, text.get(), nullptr));
  EXPECT_TRUE(unchecked);
}

}  // namespace

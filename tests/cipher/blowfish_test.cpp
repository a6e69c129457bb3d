// Blowfish key set-up limits and the block functions' word form.

#include "cipher/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cipher/sym_crypt.h"
#include "hex.h"
#include "openssl_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::ToHex;

bool SameState(const BlowfishKey& a, const BlowfishKey& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(BlowfishSetKey, UsesAtMost72KeyBytes) {
  Bytes key = cipher_test::RandomBytes(100);
  // A 71-byte key repeats its byte 0 where the 72-byte one has byte 71: make them differ.
  key[71] = static_cast<std::uint8_t>(key[0] ^ 0xFF);
  BlowfishKey full, first72, first71;
  BlowfishSetKey(key.data(), 100, &full);
  BlowfishSetKey(key.data(), 72, &first72);
  BlowfishSetKey(key.data(), 71, &first71);
  EXPECT_TRUE(SameState(full, first72));
  EXPECT_FALSE(SameState(full, first71));
}

TEST(BlowfishSetKey, LengthZeroKeysWithTheByteAtThePointer) {
  const std::uint8_t key[] = {0x5c};
  BlowfishKey zero, one;
  BlowfishSetKey(key, 0, &zero);
  BlowfishSetKey(key, 1, &one);
  EXPECT_TRUE(SameState(zero, one));
}

TEST(BlowfishSetKey, AnEmptyKeyThroughTheDispatcherIsTheOneByteKeyZero) {
  const Bytes plain = cipher_test::RandomBytes(20);
  auto encrypt = [&](const Bytes& key) {
    UniqueCryptBuf k(CryptBufFromBytes(static_cast<std::int32_t>(key.size()), key.data(), nullptr));
    UniqueCryptBuf p(CryptBufFromBytes(static_cast<std::int32_t>(plain.size()), plain.data(), nullptr));
    SymContext context{};
    SymInitContext(SYM_ALG_BLOWFISH, SYM_MODE_ECB, &context, k.get(), nullptr, nullptr);
    UniqueCryptBuf out(SymEncryptBuffer(p.get(), &context, nullptr));
    SymReleaseContext(&context);
    return Bytes(out->data, out->data + out->len);
  };
  EXPECT_EQ(ToHex(encrypt({})), ToHex(encrypt({0x00})));
}

TEST(BlowfishSetKey, LongKeysAgreeWithOpenSsl) {
  const Bytes key = cipher_test::RandomBytes(56);  // OpenSSL's longest Blowfish key
  const Bytes plain = cipher_test::RandomBytes(32);
  BlowfishKey state;
  BlowfishSetKey(key.data(), 56, &state);
  Bytes out(32);
  BlowfishEcbEncrypt(out.data(), plain.data(), 32, &state);
  EXPECT_EQ(ToHex(out), ToHex(cipher_test::OpenSslCrypt("BF-ECB", true, key, {}, plain)));
}

TEST(BlowfishBlocks, HalvesAreTheBlockBytesBigEndian) {
  BlowfishKey state;
  const std::uint8_t key[8] = {};
  BlowfishSetKey(key, 8, &state);
  std::uint32_t block[2] = {0, 0};
  BlowfishEncryptBlock(&state, block);
  EXPECT_EQ(block[0], 0x4ef99745u);
  EXPECT_EQ(block[1], 0x6198dd78u);
  BlowfishDecryptBlock(&state, block);
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);
}

}  // namespace

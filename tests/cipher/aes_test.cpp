// AES key set-up: its results, the directions it records, and the block functions' refusal of a
// direction that was not set up.

#include "cipher/aes.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::ToHex;

const Bytes kKey256 = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kPlain = FromHex("00112233445566778899aabbccddeeff");

TEST(AesSetKey, RefusesOtherKeyLengthsAndThenNeitherDirectionWorks) {
  AesContext context{};
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 32, AES_DIRECTION_ENCRYPT), 1);
  EXPECT_EQ(AesSetKey(&context, kKey256.data(), 20, AES_DIRECTION_ENCRYPT | AES_DIRECTION_DECRYPT),
            0);
  EXPECT_EQ(context.directions & 3, 0);
  Bytes out(16, 0x77);
  EXPECT_EQ(AesEncryptBlock(&context, kPlain.data(), out.data()), 0);
  EXPECT_EQ(AesDecryptBlock(&context, kPlain.data(), out.data()), 0);
  EXPECT_EQ(out, Bytes(16, 0x77));
}

TEST(AesSetKey, ZeroKeyBytesReportTheKeyLengthHeld) {
  AesContext context{};
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 32, AES_DIRECTION_ENCRYPT), 1);
  EXPECT_EQ(AesSetKey(&context, nullptr, 0, AES_DIRECTION_ENCRYPT), 32);
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 24, AES_DIRECTION_DECRYPT), 1);
  EXPECT_EQ(AesSetKey(&context, nullptr, 0, AES_DIRECTION_DECRYPT), 24);
}

TEST(AesSetKey, KeepsTheOtherDirectionBits) {
  AesContext context{};
  context.directions = 0x80;
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 16, AES_DIRECTION_DECRYPT), 1);
  EXPECT_EQ(context.directions, 0x82);
  EXPECT_EQ(context.keyWords, 4u);
  EXPECT_EQ(context.rounds, 10u);
}

TEST(AesBlocks, AContextSetOnlyForEncipheringRefusesToDecipher) {
  AesContext context{};
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 32, AES_DIRECTION_ENCRYPT), 1);
  Bytes out(16, 0x77);
  EXPECT_EQ(AesDecryptBlock(&context, kPlain.data(), out.data()), 0);
  AesEcbDecrypt(&context, out.data(), kPlain.data(), 16);
  EXPECT_EQ(out, Bytes(16, 0x77));
  EXPECT_EQ(AesEncryptBlock(&context, kPlain.data(), out.data()), 1);
  EXPECT_EQ(ToHex(out), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(AesBlocks, BothDirectionsFromOneSetUp) {
  AesContext context{};
  ASSERT_EQ(AesSetKey(&context, kKey256.data(), 32, AES_DIRECTION_ENCRYPT | AES_DIRECTION_DECRYPT),
            1);
  Bytes cipher(16), back(16);
  ASSERT_EQ(AesEncryptBlock(&context, kPlain.data(), cipher.data()), 1);
  ASSERT_EQ(AesDecryptBlock(&context, cipher.data(), back.data()), 1);
  EXPECT_EQ(back, kPlain);
}

}  // namespace

// Triple DES: parity bits, the block functions' word form, and single DES as the equal-key case.

#include "cipher/des.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hex.h"
#include "openssl_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::ToHex;

TEST(DesKeySchedule, IgnoresParityBits) {
  const Bytes key = FromHex("133457799bbcdff1");
  Bytes flipped = key;
  for (auto& b : flipped) b ^= 0x01;  // the low bit of every byte is its parity bit
  DesRoundKeys a, b;
  DesKeySchedule(key.data(), &a);
  DesKeySchedule(flipped.data(), &b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(TdesBlocks, WordsAreTheBlockBytesLoadedLittleEndian) {
  const Bytes key = cipher_test::RandomBytes(24);
  const Bytes plain = cipher_test::RandomBytes(8);
  Tdes3Schedule schedule;
  Tdes3KeySchedule(key.data(), &schedule);
  Bytes viaEcb(8);
  Tdes3EcbEncrypt(viaEcb.data(), plain.data(), 8, &schedule);

  std::uint32_t block[2];
  for (int w = 0; w < 2; ++w) {
    block[w] = plain[4 * w] | plain[4 * w + 1] << 8 | plain[4 * w + 2] << 16 |
               static_cast<std::uint32_t>(plain[4 * w + 3]) << 24;
  }
  Tdes3EncryptBlock(&schedule, block);
  Bytes viaWords(8);
  for (int i = 0; i < 8; ++i) viaWords[i] = static_cast<std::uint8_t>(block[i / 4] >> (8 * (i % 4)));
  EXPECT_EQ(ToHex(viaWords), ToHex(viaEcb));
  Tdes3DecryptBlock(&schedule, block);
  EXPECT_EQ(block[0] & 0xff, plain[0]);
}

TEST(TdesBlocks, EqualKeysReduceToSingleDes) {
  const Bytes k = cipher_test::RandomBytes(8);
  Bytes k2(k), k3(k);
  k2.insert(k2.end(), k.begin(), k.end());
  k3.insert(k3.end(), k2.begin(), k2.end());
  const Bytes plain = cipher_test::RandomBytes(16);
  Tdes2Schedule two;
  Tdes3Schedule three;
  Tdes2KeySchedule(k2.data(), &two);
  Tdes3KeySchedule(k3.data(), &three);
  Bytes a(16), b(16);
  Tdes2EcbEncrypt(a.data(), plain.data(), 16, &two);
  Tdes3EcbEncrypt(b.data(), plain.data(), 16, &three);
  EXPECT_EQ(ToHex(a), ToHex(b));
  // OpenSSL's legacy provider still has single DES.
  EXPECT_EQ(ToHex(a), ToHex(cipher_test::OpenSslCrypt("DES-ECB", true, k, {}, plain)));
}

}  // namespace

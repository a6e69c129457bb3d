#include <gtest/gtest.h>

#include <vector>

#include "Common/XteaCrypt.h"

namespace {

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Restores the default key after a test that changes it.
class XteaTest : public ::testing::Test {
 protected:
  void TearDown() override { SetXteaDefaultKey(kXteaDefaultKeyInitial); }
};

struct KnownAnswer {
  const char* key;  // empty: the default key
  const char* plain;
  const char* cipher;
};

// Computed by an independent implementation written from the cipher's description (delta
// 0x5A4436C0, 31 rounds, second key index from bits 13 and 14 of the sum).
const KnownAnswer kKnownAnswers[] = {
    {"", "00000000000000000000000000000000", "af88089d5073aab6af88089d5073aab6"},
    {"5e1c08b7a3f24d96c07e1b38d2a9f415", "0011223344556677", "7319c42c555807cd"},
    {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
     "73bef39b63a0da4cc09445f731888b1b"},
};

TEST_F(XteaTest, KnownAnswersEncipherAndDecipherBack) {
  for (const KnownAnswer& answer : kKnownAnswers) {
    SCOPED_TRACE(answer.plain);
    const std::vector<BYTE> key = FromHex(answer.key);
    const BYTE* keyPointer = key.empty() ? nullptr : key.data();
    std::vector<BYTE> data = FromHex(answer.plain);
    EXPECT_EQ(XteaCrypt(keyPointer, data.data(), static_cast<int>(data.size()), 1), 1);
    EXPECT_EQ(data, FromHex(answer.cipher));
    EXPECT_EQ(XteaCrypt(keyPointer, data.data(), static_cast<int>(data.size()), 0), 1);
    EXPECT_EQ(data, FromHex(answer.plain));
  }
}

TEST_F(XteaTest, RoundTripsOverTheLengthsTheLogUses) {
  const BYTE key[16] = {0xff, 0, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xfe, 0xfd, 0xfc, 0xfb};
  for (int length : {8, 16, 32}) {
    std::vector<BYTE> data(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) data[i] = static_cast<BYTE>(i * 37 + 11);
    const std::vector<BYTE> original = data;
    XteaCrypt(key, data.data(), length, 1);
    EXPECT_NE(data, original) << length;
    XteaCrypt(key, data.data(), length, 0);
    EXPECT_EQ(data, original) << length;
  }
}

TEST_F(XteaTest, BlocksAreEncipheredIndependently) {
  std::vector<BYTE> data(16, 0x5a);
  XteaCrypt(nullptr, data.data(), 16, 1);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 8));
}

TEST_F(XteaTest, TrailingPartialBlockIsLeftAlone) {
  std::vector<BYTE> data(12, 0x33);
  XteaCrypt(nullptr, data.data(), 12, 1);
  EXPECT_EQ(std::vector<BYTE>(data.begin() + 8, data.end()), std::vector<BYTE>(4, 0x33));
}

TEST_F(XteaTest, NoKeyMeansTheDefaultKeySetting) {
  std::vector<BYTE> viaDefault(16, 7);
  std::vector<BYTE> viaExplicit(16, 7);
  XteaCrypt(nullptr, viaDefault.data(), 16, 1);
  XteaCrypt(kXteaDefaultKeyInitial.data(), viaExplicit.data(), 16, 1);
  EXPECT_EQ(viaDefault, viaExplicit);

  XteaKey other = kXteaDefaultKeyInitial;
  other[0] ^= 1;
  SetXteaDefaultKey(other);
  EXPECT_EQ(GetXteaDefaultKey(), other);
  std::vector<BYTE> viaOther(16, 7);
  XteaCrypt(nullptr, viaOther.data(), 16, 1);
  EXPECT_NE(viaOther, viaExplicit);
}

}  // namespace

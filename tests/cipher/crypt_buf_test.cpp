#include "cipher/crypt_buf.h"

#include <gtest/gtest.h>

namespace {

TEST(CryptBuf, FromBytesCopiesAndAllowsZeroBytes) {
  CryptStatus status = 0;
  const std::uint8_t bytes[] = {1, 2, 3};
  UniqueCryptBuf copy(CryptBufFromBytes(3, bytes, &status));
  ASSERT_TRUE(copy);
  EXPECT_EQ(status, CRYPT_STATUS_OK);
  EXPECT_EQ(copy->len, 3);
  EXPECT_NE(copy->data, bytes);
  EXPECT_EQ(copy->data[2], 3);

  status = 0;
  UniqueCryptBuf empty(CryptBufFromBytes(0, nullptr, &status));
  ASSERT_TRUE(empty);
  EXPECT_EQ(status, CRYPT_STATUS_OK);
  EXPECT_EQ(empty->len, 0);
  EXPECT_NE(empty->data, nullptr);
}

TEST(CryptBuf, FromKeyRefusesZeroBytes) {
  CryptStatus status = 0;
  const std::uint8_t key[] = {7};
  EXPECT_EQ(CryptBufFromKey(0, key, &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_BAD_KEY);

  UniqueCryptBuf one(CryptBufFromKey(1, key, &status));
  ASSERT_TRUE(one);
  EXPECT_EQ(status, CRYPT_STATUS_OK);
  EXPECT_EQ(one->data[0], 7);
}

TEST(CryptBuf, ImpossibleSizesFailWithTheirStatus) {
  CryptStatus status = 0;
  EXPECT_EQ(CryptBufFromBytes(-1, "x", &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_NO_MEMORY);
  EXPECT_EQ(CryptBufFromBytes(4, nullptr, &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_NO_MEMORY);
  EXPECT_EQ(CryptBufFromKey(-5, "x", &status), nullptr);
  EXPECT_EQ(status, CRYPT_STATUS_BAD_KEY);
  EXPECT_EQ(CryptBufAlloc(-1), nullptr);
  // The status pointer is optional.
  EXPECT_EQ(CryptBufFromKey(0, "x", nullptr), nullptr);
}

TEST(CryptBuf, AllocGivesZeroedRoomWithLengthZero) {
  UniqueCryptBuf buffer(CryptBufAlloc(32));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->len, 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer->data[i], 0) << i;
}

TEST(CryptBuf, NewRecordIsEmptyAndEveryFreeAcceptsIt) {
  CryptBuf* record = CryptBufNew();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->data, nullptr);
  EXPECT_EQ(record->len, 0);
  CryptBufFree(record);
  CryptBufFreeNoWipe(CryptBufNew());
  CryptBufFree(nullptr);
  CryptBufFreeNoWipe(nullptr);
}

TEST(CryptBuf, CopyBytesReturnsTheDestination) {
  std::uint8_t to[4] = {};
  const std::uint8_t from[4] = {9, 8, 7, 6};
  EXPECT_EQ(CryptCopyBytes(to, from, 3), to);
  EXPECT_EQ(to[2], 7);
  EXPECT_EQ(to[3], 0);
}

}  // namespace

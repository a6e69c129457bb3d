#include "platform/types/win_types.h"

#include <gtest/gtest.h>

TEST(WinTypes, HresultFromWin32KeepsTheErrorNumberInTheLowWord) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
  EXPECT_TRUE(FAILED(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

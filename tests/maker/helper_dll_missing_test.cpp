// A program without the helper library beside it.
#include <gtest/gtest.h>

#include "Common/HelperDll.h"

namespace {

TEST(HelperDllMissing, LaunchFailsWith1627) {
  EXPECT_EQ(LaunchViaHelper(L"/bin/true", L""), 1627);
}

}  // namespace

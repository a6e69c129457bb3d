// A program whose helper library gives no launcher.
#include <gtest/gtest.h>

#include "Common/HelperDll.h"
#include "support/scratch/scratch.h"

namespace {

TEST(HelperDllTableless, ANullTableGives1627) {
  testing_support::ScopedEnv table("HELPER_TABLE", std::nullopt);
  EXPECT_EQ(LaunchViaHelper(L"/bin/true", L""), 1627);
}

TEST(HelperDllTableless, ATableWithoutTheLauncherGives1627) {
  testing_support::ScopedEnv table("HELPER_TABLE", "empty");
  EXPECT_EQ(LaunchViaHelper(L"/bin/true", L""), 1627);
}

}  // namespace

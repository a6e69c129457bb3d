// The helper library beside the program: loading it, launching through it, opening web pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/HelperDll.h"
#include "platform/error/last_error.h"
#include "platform/shell/shell.h"
#include "desktop_env.h"
#include "platform/text/text.h"
#include "support/scratch/scratch.h"
#include "support/scratch/wait.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchFolder;

const std::string kArgvDump = ARGV_DUMP;
const std::wstring kHelperBesideUs = L"" HELPER_DIR "/quvesk.dll";

std::string WaitFor(const std::string& path) {
  testing_support::WaitForFile(path, 5000);
  return ReadFile(path);
}

class HelperDll : public testing::Test {
 protected:
  void SetUp() override { ::setenv("ARGV_DUMP_OUT", out_.c_str(), 1); }

  ScratchFolder dir_;
  std::string out_ = dir_ / "args";
};

TEST_F(HelperDll, LaunchesThroughTheLibraryBesideTheProgram) {
  EXPECT_EQ(LaunchViaHelper(platform::FromUtf8(kArgvDump).c_str(), L"one \"two three\""), 0);
  EXPECT_EQ(WaitFor(out_), "one\ntwo three\n");
  EXPECT_EQ(LaunchViaHelper(L"/no/such/program", L""), 2);
}

TEST_F(HelperDll, LoaderKeepsWhatItHolds) {
  HelperDllLoader loader;
  ASSERT_TRUE(LoadHelperDll(loader, kHelperBesideUs.c_str()));
  const HMODULE module = loader.m_hModule;
  ASSERT_NE(loader.m_pfnGetFunctions, nullptr);
  EXPECT_TRUE(LoadHelperDll(loader, L"/not/loaded/again.dll"));
  EXPECT_EQ(loader.m_hModule, module);
  UnloadHelperDll(loader);
  EXPECT_EQ(loader.m_hModule, nullptr);
  EXPECT_EQ(loader.m_pfnGetFunctions, nullptr);
}

TEST_F(HelperDll, LoaderRefusesBadPathsAndOtherLibraries) {
  HelperDllLoader loader;
  SetLastError(0);
  EXPECT_FALSE(LoadHelperDll(loader, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const std::wstring long_path = L"/" + std::wstring(259, L'q');
  SetLastError(0);
  EXPECT_FALSE(LoadHelperDll(loader, long_path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LoadHelperDll(loader, (platform::FromUtf8(dir_.Path().string()) + L"/quvesk.dll").c_str()));
  // A library without "GetFunctions" is not kept.
  EXPECT_FALSE(LoadHelperDll(loader, L"" TVKI2_DIR "/TvkI2.dll"));
  EXPECT_EQ(loader.m_hModule, nullptr);
  EXPECT_EQ(loader.m_pfnGetFunctions, nullptr);
}

class OpenUrlTest : public HelperDll {
 protected:
  maker_test::TestDesktop desktop_{dir_};
};

TEST_F(OpenUrlTest, GivesTheUrlToTheBrowserAsOneArgument) {
  const std::string browser = dir_ / "Browsers/Web Browser";
  maker_test::InstallProgram(kArgvDump, browser);
  maker_test::TestDesktop::RegisterCommand(HKEY_CURRENT_USER, L"http",
                                           L"\"" + platform::FromUtf8(browser) + L"\" %1");
  EXPECT_EQ(GetDefaultBrowserPath(), platform::FromUtf8(browser));
  EXPECT_EQ(OpenUrl(L"http://example.test/a b?c=\"d\" -new-window"), 0);
  EXPECT_EQ(WaitFor(out_), "-url\nhttp://example.test/a b?c=\"d\" -new-window\n");
}

TEST_F(OpenUrlTest, InternetExplorerGetsTheUrlAlone) {
  // Found in any letter case, and started by its real name.
  const std::string browser = dir_ / "Internet Explorer/IExplore.exe";
  maker_test::InstallProgram(kArgvDump, browser);
  maker_test::TestDesktop::RegisterCommand(HKEY_CURRENT_USER, L"http",
                                           L"\"" + platform::FromUtf8(browser) + L"\" %1");
  EXPECT_EQ(OpenUrl(L"http://example.test/"), 0);
  EXPECT_EQ(WaitFor(out_), "http://example.test/\n");
}

TEST_F(OpenUrlTest, NoBrowserGives87) {
  EXPECT_EQ(GetDefaultBrowserPath(), L"");
  EXPECT_EQ(OpenUrl(L"http://example.test/"), 87);
}

struct QuoteCase {
  const wchar_t* argument;
  const wchar_t* quoted;
};

class QuoteArgumentTest : public testing::TestWithParam<QuoteCase> {};

// Quoting gives the text, and splitting it gives back exactly the one argument.
TEST_P(QuoteArgumentTest, SurvivesSplitting) {
  EXPECT_EQ(QuoteArgument(GetParam().argument), GetParam().quoted);
  EXPECT_EQ(platform::SplitCommandLine(QuoteArgument(GetParam().argument)),
            std::vector<std::wstring>{GetParam().argument});
}

INSTANTIATE_TEST_SUITE_P(
    HelperDll, QuoteArgumentTest,
    testing::Values(QuoteCase{L"http://example.test/a?b=c", L"http://example.test/a?b=c"},
                    QuoteCase{L"", L"\"\""},
                    QuoteCase{L"http://x/a b", L"\"http://x/a b\""},
                    QuoteCase{L"http://x/\" -new-window", L"\"http://x/\\\" -new-window\""},
                    QuoteCase{L"a\\b c", L"\"a\\b c\""},
                    QuoteCase{L"a b\\", L"\"a b\\\\\""},
                    QuoteCase{L"a\\\"b c", L"\"a\\\\\\\"b c\""},
                    QuoteCase{L"tab\there", L"\"tab\there\""}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

}  // namespace

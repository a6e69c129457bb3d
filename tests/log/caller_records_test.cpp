// The records of the shared helpers and the maker-library wrappers reach the log through the
// trace front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Common/LogFile.h"
#include "Common/PeMOCorvaneCommon.h"
#include "Common/ShellHelpers.h"
#include "Common/TvkI2Wrapper.h"
#include "log_test_support.h"
#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Base for the record tests: it normalises assertion line numbers and runs every test with an
// empty PATH, so the shell helpers cannot start anything.
class CallerRecordsTest : public logtest::TraceLogTest {
 protected:
  // The messages without prefix; an assertion's line number reads "LINE(n)".
  std::vector<std::string> Messages() {
    // For example "[ASS] <FALSE>, FILE(X) LINE(212)" becomes "... LINE(n)", so the expectations do
    // not depend on where the asserting code sits in its source.
    const std::regex line(R"(LINE\([0-9]+\))");
    std::vector<std::string> messages = TraceLogTest::Messages();
    for (std::string& text : messages) text = std::regex_replace(text, line, "LINE(n)");
    return messages;
  }

  // Declared before path_ because members are built in declaration order, and path_ reads this
  // folder's path while it is being initialised.
  logtest::TempDir emptyBin_;
  // Nothing to start, no URL handler, no xdg-open.
  testing_support::ScopedEnv path_{"PATH", emptyBin_.Path().string()};
};

// One failure path of ZvShellExecute, together with the return value and the single record it must
// produce.
struct ShellCase {
  const char* name;
  const char* userHive;  // the per-user "App Paths" registration; "{}" is the folder of dir_
  const wchar_t* verb;
  const wchar_t* file;
  DWORD result;
  // "{}" is the folder of dir_. "(LastError:*)": the registry stand-in's calls came last, and
  // whatever they left is appended.
  const char* message;
};

// Each case is run in turn on one registry. A case whose userHive is null writes nothing and sees
// whatever an earlier case left there.
const ShellCase kShellCases[] = {
    {"url", nullptr, L"open", L"https://example.com/", 1155,
     "[ERR] [ZvShellExecute] Failed ShellExecute(URL). strFile(https://example.com/) "
     "strParameter(-x) (LastError:1155)"},
    {"other error", nullptr, L"edit", L"notes.txt", 1155,
     "[ERR] [ZvShellExecute] ShellExecute Failed (LastError:1155)"},
    {"no registration", "", L"open", L"no-such-setup.exe", ERROR_FILE_NOT_FOUND,
     "[ERR] [ZvShellExecute] RegOpenKey Failed. strRegPath(Software\\Microsoft\\Windows\\"
     "CurrentVersion\\App Paths\\no-such-setup.exe) (LastError:*)"},
    {"registration without Path",
     "[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\setup.exe]\n@=sz:\"x\"\n", L"open",
     L"/opt/missing/setup.exe", ERROR_PATH_NOT_FOUND,
     "[ERR] [ZvShellExecute] RegQueryValueEx Failed. (LastError:*)"},
    {"second chance fails",
     "[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\setup.exe]\n\"Path\"=sz:\"{}\"\n",
     L"open", L"setup.exe", ERROR_FILE_NOT_FOUND,
     "[ERR] [ZvShellExecute] Failed ShellExecute second chance. ProcessName(setup.exe) "
     "strParameter(-x) strPath({}), dwErr(2) (LastError:2)"},
};

// Only the first "{}" is replaced, and text without one comes back unchanged. For example,
// "strPath({})" with folder /tmp/a gives "strPath(/tmp/a)".
std::string WithFolder(std::string text, const fs::path& folder) {
  const auto at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, folder.string());
  return text;
}

// The message with its last error replaced by "*" when the expected one says "*".
std::string AsExpected(std::string message, const std::string& expected) {
  if (expected.ends_with("(LastError:*)")) {
    // The pattern is anchored at the end and allows a sign. "... (LastError:-3)" becomes "...
    // (LastError:*)", while any other expected text leaves the message as it is for an exact
    // comparison.
    message = std::regex_replace(message, std::regex(R"(\(LastError:-?[0-9]+\)$)"), "(LastError:*)");
  }
  return message;
}

TEST_F(CallerRecordsTest, ShellExecuteFailuresAreErrorRecords) {
  for (const ShellCase& c : kShellCases) {
    SCOPED_TRACE(c.name);
    if (c.userHive != nullptr) registry_.WriteUserHive(WithFolder(c.userHive, dir_.Path()));
    // Counting first means only the record of this one call is compared. The assertion then
    // requires exactly one new record per failure.
    const std::size_t before = Messages().size();
    EXPECT_EQ(ZvShellExecute(c.verb, c.file, L"-x", platform::SW_SHOW), c.result);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), before + 1);
    const std::string expected = WithFolder(c.message, dir_.Path());
    EXPECT_EQ(AsExpected(messages.back(), expected), expected);
  }
}

// The profile library of the installed product, complete or without one entry point.
class WrapperRecordsTest : public CallerRecordsTest {
 protected:
  // Copies the chosen build of the library into install_ and registers that folder as InstallPath
  // in the machine hive, where the wrapper's loader looks for it.
  void Install(const std::string& libraryFolder) {
    fs::create_directory(install_);
    fs::copy_file(libraryFolder + "/libTvkI2.so", install_ / "libTvkI2.so",
                  fs::copy_options::overwrite_existing);
    registry_.WriteMachineHive("[SOFTWARE\\Tervik\\PeMOCorvane10]\n\"InstallPath\"=sz:\"" +
                               install_.string() + "\"\n");
  }

  // dir_ belongs to a base class, and bases are constructed before this member, so the path can be
  // built from it here.
  fs::path install_ = dir_ / "product";
};

TEST_F(WrapperRecordsTest, EveryMissingEntryPointIsAnAssertion) {
  // Nothing is loaded, so validation reports the module handle and then each of the eight entry
  // points: nine records in a fixed order.
  const TvkI2Wrapper empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_THAT(Messages(),
              ElementsAre("[ASS] <NULL != m_hModule>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnGSPS>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnWSPS>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnGSPI>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnWSPI>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnTvkInst2_GetUserInfo>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnTvkInst2_SetUserInfo>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnTvkInst2_GetLastError>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_pfnTvkInst2_EnDeSecData>, FILE(TvkI2Wrapper) LINE(n)"));
}

TEST_F(WrapperRecordsTest, IncompleteLibraryIsReportedAndReleased) {
  Install(TVKI2_INCOMPLETE_DIR);
  TvkI2Wrapper wrapper;
  // Only the last entry point is missing from this build. That gives one record for it, then a
  // plain "<FALSE>" record, and Load returns false.
  EXPECT_FALSE(wrapper.Load());
  EXPECT_THAT(Messages(),
              ElementsAre("[ASS] <NULL != m_pfnTvkInst2_EnDeSecData>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <FALSE>, FILE(TvkI2Wrapper) LINE(n)"));
}

TEST_F(WrapperRecordsTest, CompleteLibraryTracesNothing) {
  Install(TVKI2_DIR);
  TvkI2Wrapper wrapper;
  EXPECT_TRUE(wrapper.Load());
  EXPECT_THAT(Messages(), ElementsAre());
}

TEST_F(WrapperRecordsTest, MissingLibraryAndMissingInstallFolder) {
  // No install folder registered: the loader's two records, then the wrapper's.
  TvkI2Wrapper wrapper;
  // With no InstallPath registered, the loader writes an assertion and an error record, and then
  // the wrapper writes its module assertion (the first three expected records).
  EXPECT_FALSE(wrapper.Load());
  // A registered folder without the library.
  fs::create_directory(install_);
  registry_.WriteMachineHive("[SOFTWARE\\Tervik\\PeMOCorvane10]\n\"InstallPath\"=sz:\"" +
                             install_.string() + "\"\n");
  // The folder is registered but holds no library, so this Load adds only a single module
  // assertion.
  EXPECT_FALSE(wrapper.Load());
  // A missing name.
  EXPECT_EQ(Y4Common_LoadLibrary(L""), nullptr);
  auto messages = Messages();
  // Guards the index below. messages[1] is the loader's error record, whose last error comes from
  // the registry calls.
  ASSERT_GE(messages.size(), 2u);
  messages[1] = AsExpected(messages[1], "(LastError:*)");  // what the registry left
  EXPECT_THAT(messages,
              ElementsAre("[ASS] <FALSE>, FILE(PeMOCorvaneCommon) LINE(n)",
                          "[ERR] [Y4Common_LoadLibrary] fail path() (LastError:*)",
                          "[ASS] <NULL != m_hModule>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <NULL != m_hModule>, FILE(TvkI2Wrapper) LINE(n)",
                          "[ASS] <FALSE>, FILE(PeMOCorvaneCommon) LINE(n)"));
}

}  // namespace

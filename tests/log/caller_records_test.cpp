// The error records of the shared helpers reach the log through the trace front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Common/LogFile.h"
#include "Common/ShellHelpers.h"
#include "log_test_support.h"
#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class CallerRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logtest::WriteKeyFile(dir_ / "log.key", 5);
    ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);
  }
  void TearDown() override { ShutdownLog(); }

  std::vector<std::string> Messages() {
    const std::regex prefix(std::string("^") + logtest::kPrefixPattern);
    std::vector<std::string> messages;
    for (const std::string& line : logtest::ReadBack(dir_ / "trace.log", dir_ / "log.key").lines) {
      messages.push_back(std::regex_replace(line, prefix, ""));
    }
    return messages;
  }

  testing_support::ScopedRegistry registry_;
  logtest::TempDir dir_;
  logtest::TempDir emptyBin_;
  // Nothing to start, no URL handler, no xdg-open.
  testing_support::ScopedEnv path_{"PATH", emptyBin_.Path().string()};
};

TEST_F(CallerRecordsTest, ShellExecuteFailuresAreErrorRecords) {
  EXPECT_EQ(ZvShellExecute(L"open", L"https://example.com/", L"-x", platform::SW_SHOW), 1155u);
  EXPECT_EQ(ZvShellExecute(L"open", L"no-such-setup.exe", L"", platform::SW_SHOW),
            ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(
      Messages(),
      ElementsAre("[ERR] [ZvShellExecute] Failed ShellExecute(URL). strFile(https://example.com/) "
                  "strParameter(-x) (LastError:1155)",
                  "[ERR] [ZvShellExecute] RegOpenKey Failed. strRegPath(Software\\Microsoft\\"
                  "Windows\\CurrentVersion\\App Paths\\no-such-setup.exe) (LastError:2)"));
}

}  // namespace

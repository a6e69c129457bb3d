// The deployer's reader: makes a key file, reads a log the program wrote, and refuses what does
// not belong together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Common/LogFile.h"
#include "log_test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

logtest::ProcessResult Logread(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LOGREAD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return logtest::RunProgram(argv);
}

constexpr char kIdentityHex[] = "1032547698badcfe0123456789abcdef";  // logtest::kIdentity

class LogreadToolTest : public ::testing::Test {
 protected:
  void TearDown() override { ShutdownLog(); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  logtest::TempDir dir_;
};

TEST_F(LogreadToolTest, KeygenThenReadWhatTheLogWrote) {
  auto made = Logread({"keygen", "--identity", kIdentityHex, "--key-number", "7", Path("k.key")});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  struct stat st {};
  ASSERT_EQ(stat(Path("k.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 44);

  LogFileConfig config = logtest::BasicConfig(dir_);
  config.keyFilePath = logtest::Wide(dir_ / "k.key");
  ASSERT_EQ(SetUpLogFile(config), 0u);
  ASSERT_EQ(LogToFile(L"first %d", 1), 0u);
  ASSERT_EQ(LogToFile(L"second"), 0u);

  const auto read = Logread({Path("k.key"), Path("trace.log")});
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_THAT(read.output, testing::MatchesRegex(std::string(logtest::kPrefixPattern) +
                                                 "first 1\n" + logtest::kPrefixPattern +
                                                 "second\n"));

  // An existing key file is never overwritten.
  made = Logread({"keygen", "--identity", kIdentityHex, "--key-number", "8", Path("k.key")});
  EXPECT_NE(made.exitCode, 0);
  EXPECT_THAT(made.output, HasSubstr("cannot create"));
}

TEST_F(LogreadToolTest, RefusesAKeyOfAnotherNumberOrWrappingKey) {
  logtest::WriteKeyFile(dir_ / "log.key", 5);
  ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);
  ASSERT_EQ(LogToFile(L"x"), 0u);

  logtest::WriteKeyFile(dir_ / "other.key", 6);
  auto read = Logread({Path("other.key"), Path("trace.log")});
  EXPECT_NE(read.exitCode, 0);
  EXPECT_THAT(read.output, HasSubstr("key number 5, the key file holds 6"));

  read = Logread({"--wrap-key", "00000000000000000000000000000000", Path("log.key"),
                  Path("trace.log")});
  EXPECT_NE(read.exitCode, 0);
  EXPECT_THAT(read.output, HasSubstr("does not decipher"));
}

TEST_F(LogreadToolTest, ClearErrorsForBadInput) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "usage"},
      {{Path("none.key"), Path("none.log")}, "cannot open"},
      {{"--wrap-key", "xyz", "a", "b"}, "32 hexadecimal digits"},
      {{"keygen", "--identity", kIdentityHex, Path("n.key")}, "needs --identity, --key-number"},
      {{"keygen", "--identity", kIdentityHex, "--key-number", "0", Path("n.key")},
       "from 1 to 65535"},
      {{"--bogus"}, "unknown option"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = Logread(args);
    EXPECT_NE(result.exitCode, 0) << message;
    EXPECT_THAT(result.output, HasSubstr(message));
  }
  // Something that is no file is refused at once, not waited on.
  ASSERT_EQ(mkfifo(Path("fifo.log").c_str(), 0600), 0);
  logtest::WriteKeyFile(dir_ / "fifo.key", 5);
  EXPECT_THAT(Logread({Path("fifo.key"), Path("fifo.log")}).output, HasSubstr("cannot open"));
  logtest::WriteBytes(dir_ / "short.key", {1, 2, 3});
  logtest::WriteBytes(dir_ / "short.log", {1, 2, 3});
  EXPECT_THAT(Logread({Path("short.key"), Path("short.log")}).output, HasSubstr("shorter than 44"));
  logtest::WriteKeyFile(dir_ / "log.key", 5);
  EXPECT_THAT(Logread({Path("log.key"), Path("short.log")}).output, HasSubstr("shorter than its"));
}

}  // namespace

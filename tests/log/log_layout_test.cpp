// The key file and the log header byte by byte, from data laid out by hand (tests/log/data)
// rather than from the writer's own structures; OpenSSL deciphers the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "Common/LogFile.h"
#include "Common/LogFileFormat.h"
#include "log_test_support.h"

namespace {

namespace fs = std::filesystem;

using logtest::PlainRecord;
using logtest::ReadHexFile;

class LogLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyFile_ = ReadHexFile("key_file.hex");
    header_ = ReadHexFile("log_header.hex");
    ASSERT_EQ(keyFile_.size(), 44u);
    ASSERT_EQ(header_.size(), 128u);
    logtest::WriteBytes(dir_ / "log.key", keyFile_);
    config_ = logtest::BasicConfig(dir_);
  }
  void TearDown() override { ShutdownLog(); }

  fs::path LogPath() const { return dir_ / "trace.log"; }

  // The records after the header, deciphered by OpenSSL.
  std::vector<logtest::Record> RecordsOf(const std::vector<BYTE>& file, const LogSessionKey& key) {
    std::vector<logtest::Record> records;
    for (std::size_t offset = 128; offset + 64 <= file.size(); offset += 64) {
      logtest::Record record{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), 64, record.begin());
      records.push_back(logtest::AesEcb(key, record, false));
    }
    return records;
  }

  logtest::TempDir dir_;
  LogFileConfig config_;
  std::vector<BYTE> keyFile_;
  std::vector<BYTE> header_;
};

TEST_F(LogLayoutTest, HandWrittenKeyFileIsRead) {
  ASSERT_EQ(SetUpLogFile(config_), 0u);
  LogKeyRecord record{};
  ASSERT_EQ(LogReadKeyFile(record), 1);
  EXPECT_EQ(record.key, logtest::kKeyFileKey);
  EXPECT_EQ(LogKeyNumber(record.keyNumber), 0x0205);
  EXPECT_EQ(LogKeyCipherType(record), 12);
}

// The check byte sums bytes 9 to 42: changes that keep that sum leave the file valid, others do
// not; bytes 7 and 8 are outside it.
TEST_F(LogLayoutTest, CheckByteCoversBytesNineToFortyTwo) {
  struct Case {
    const char* name;
    std::map<int, int> changes;  // offset -> value added
    bool valid;
  };
  const Case cases[] = {
      {"as written", {}, true},
      {"byte 7", {{7, 1}}, true},
      {"byte 8", {{8, 1}}, true},
      {"bytes 9 and 42, sum kept", {{9, 1}, {42, -1}}, true},
      {"byte 9", {{9, 1}}, false},
      {"byte 42", {{42, 1}}, false},
      {"bytes 8 and 9", {{8, 1}, {9, -1}}, false},
      {"check byte", {{43, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = keyFile_;
    for (const auto& [offset, delta] : c.changes) bytes[offset] = static_cast<BYTE>(bytes[offset] + delta);
    logtest::WriteBytes(dir_ / "log.key", bytes);
    // The identity at bytes 8 to 23 is checked on its own: the state takes the changed one.
    std::copy_n(bytes.begin() + 8, 16, config_.identity.begin());
    ASSERT_EQ(SetUpLogFile(config_), 0u);
    LogKeyRecord record{};
    EXPECT_EQ(LogReadKeyFile(record), c.valid ? 1 : 0);
  }
}

TEST_F(LogLayoutTest, WriterAppendsBehindAHandWrittenHeader) {
  std::vector<BYTE> file = header_;
  const logtest::Record before = logtest::AesEcb(logtest::HandMadeSessionKey(), PlainRecord("before\r\n"), true);
  file.insert(file.end(), before.begin(), before.end());
  logtest::WriteBytes(LogPath(), file);
  ASSERT_EQ(SetUpLogFile(config_), 0u);

  EXPECT_EQ(LogFileWriteLine(L"after\r\n"), 0u);
  const std::vector<BYTE> written = logtest::ReadBytes(LogPath());
  ASSERT_EQ(written.size(), 128u + 2 * 64);
  EXPECT_TRUE(std::equal(header_.begin(), header_.end(), written.begin())) << "header kept";
  EXPECT_THAT(RecordsOf(written, logtest::HandMadeSessionKey()),
              ::testing::ElementsAre(PlainRecord("before\r\n"), PlainRecord("after\r\n")));
}

TEST_F(LogLayoutTest, NewHeaderHasTheHandWrittenLayout) {
  ASSERT_EQ(SetUpLogFile(config_), 0u);
  EXPECT_EQ(LogFileWriteLine(L"new\r\n"), 0u);
  const std::vector<BYTE> written = logtest::ReadBytes(LogPath());
  ASSERT_EQ(written.size(), 128u + 64);

  std::vector<BYTE> expected = header_;
  const std::vector<BYTE> counterOne = {0x01, 0x00, 0x00, 0x00};  // the state's counter + 1
  std::copy(counterOne.begin(), counterOne.end(), expected.begin() + 31);
  // Everything but the fresh session key at 35 to 66 is as laid out by hand.
  for (std::size_t i = 0; i < 128; ++i) {
    if (i < 35 || i > 66) {
      EXPECT_EQ(written[i], expected[i]) << "offset " << i;
    }
  }
  LogSessionKey sessionKey{};
  std::copy_n(written.begin() + 35, 32, sessionKey.begin());
  XteaCrypt(logtest::kKeyFileKey.data(), sessionKey.data(), 32, 0);
  EXPECT_THAT(RecordsOf(written, sessionKey), ::testing::ElementsAre(PlainRecord("new\r\n")));
}

}  // namespace

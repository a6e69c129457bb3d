// The deployer's reader: makes a key file, reads a log the program wrote, refuses what does not
// belong together, and reads what it can of a damaged log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "Common/LogFile.h"
#include "log_test_support.h"
#include "platform/text/text.h"
#include "support/process/process.h"
#include "support/scratch/fifo.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

logtest::ProcessResult Logread(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LOGREAD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return logtest::RunProgram(argv);
}

constexpr char kIdentityHex[] = "1032547698badcfe0123456789abcdef";  // logtest::kIdentity

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// logread with an address space of at most `bytes` (standard output and standard error).
logtest::ProcessResult LogreadWithin(std::size_t bytes, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LOG_PROBE_PATH, "limited", std::to_string(bytes), LOGREAD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return logtest::RunProgram(argv);
}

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

// A file name is bytes: one that is not UTF-8 is found as it stands, and a failure says why.
TEST_F(LogreadToolTest, FileNamesAreTakenByteForByte) {
  logtest::WriteKeyFile(dir_ / "log.key", 5);
  ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);
  ASSERT_EQ(LogToFile(L"line"), 0u);
  fs::copy_file(dir_ / "log.key", dir_ / "log\xFF.key");
  fs::copy_file(dir_ / "trace.log", dir_ / "trace\xFF.log");
  const auto read = Logread({Path("log\xFF.key"), Path("trace\xFF.log")});
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_THAT(read.output, HasSubstr("line\n"));

  const auto made =
      Logread({"keygen", "--identity", kIdentityHex, "--key-number", "7", Path("new\xFF.key")});
  EXPECT_EQ(made.exitCode, 0) << made.output;
  EXPECT_TRUE(fs::exists(dir_ / "new\xFF.key"));
  EXPECT_FALSE(fs::exists(dir_ / "new\xEF\xBF\xBD.key"));

  const auto missing = Logread({Path("none\xFF.key"), Path("trace.log")});
  EXPECT_THAT(missing.output, HasSubstr(Path("none\xFF.key") + ": cannot open: no such file"));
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
  testing_support::FifoTrap trap(Path("fifo.log"));
  logtest::WriteKeyFile(dir_ / "fifo.key", 5);
  EXPECT_THAT(Logread({Path("fifo.key"), Path("fifo.log")}).output,
              HasSubstr(Path("fifo.log") + ": cannot open: not a regular file"));
  EXPECT_FALSE(trap.Released()) << "logread waited on the FIFO";
  logtest::WriteBytes(dir_ / "short.key", {1, 2, 3});
  logtest::WriteBytes(dir_ / "short.log", {1, 2, 3});
  EXPECT_THAT(Logread({Path("short.key"), Path("short.log")}).output, HasSubstr("shorter than 44"));
  logtest::WriteKeyFile(dir_ / "log.key", 5);
  EXPECT_THAT(Logread({Path("log.key"), Path("short.log")}).output, HasSubstr("shorter than its"));
}

// A header that does not belong to the key file is refused before any record is read.
TEST_F(LogreadToolTest, RefusesALogWhoseHeaderDoesNotBelongToTheKeyFile) {
  logtest::WriteBytes(dir_ / "log.key", logtest::ReadHexFile("key_file.hex"));
  const std::vector<BYTE> log = logtest::HandMadeLog({logtest::PlainRecord("one\r\n")});
  struct Case {
    std::function<void(std::vector<BYTE>&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](std::vector<BYTE>& b) { b.resize(127); }, "log file is shorter than its 128-byte header"},
      {[](std::vector<BYTE>& b) { b[0] = 'k'; }, "not a log file (wrong magic)"},
      {[](std::vector<BYTE>& b) { b[27] ^= 1; },
       "log file belongs to another identity than the key file"},
      {[](std::vector<BYTE>& b) { b[29] = 6; },
       "log file was written under key number 518, the key file holds 517"},
      {[](std::vector<BYTE>& b) { b[28] = 9; }, "log file has cipher type 9, which carries no records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<BYTE> bytes = log;
    c.change(bytes);
    logtest::WriteBytes(dir_ / "trace.log", bytes);
    const auto result = Logread({Path("log.key"), Path("trace.log")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "logread: " + Path("trace.log") + ": " + c.message + "\n");
  }
}

// Files far larger than the memory logread may take: a key file is read no further than its 44
// bytes, a log header no further than its 128, and a log record by record.
TEST_F(LogreadToolTest, LargeFilesNeedLittleMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  constexpr std::uintmax_t kHuge = std::uintmax_t{5} << 30;
  logtest::WriteBytes(dir_ / "log.key", logtest::ReadHexFile("key_file.hex"));
  logtest::WriteBytes(dir_ / "huge.key", {});
  fs::resize_file(dir_ / "huge.key", kHuge);
  logtest::WriteBytes(dir_ / "huge.log", {});
  fs::resize_file(dir_ / "huge.log", kHuge);
  // Two lines with twice the limit of zero bytes between them, which do not decipher.
  constexpr std::size_t kHole = 2 * kLimit / kLogRecordSize;
  std::vector<BYTE> big = logtest::HandMadeLog({logtest::PlainRecord("first\r\n")});
  big.resize(big.size() + kHole * kLogRecordSize);
  const logtest::Record last =
      logtest::AesEcb(logtest::HandMadeSessionKey(), logtest::PlainRecord("last\r\n"), true);
  big.insert(big.end(), last.begin(), last.end());
  logtest::WriteBytes(dir_ / "big.log", big);
  big = {};

  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {{Path("huge.key"), Path("big.log")},
       "logread: " + Path("huge.key") + ": not a key file (wrong magic)\n"},
      {{Path("log.key"), Path("huge.log")},
       "logread: " + Path("huge.log") + ": not a log file (wrong magic)\n"},
      {{Path("log.key"), Path("big.log")},
       "first\nlast\nlogread: " + Path("big.log") + ": records 1 to " + std::to_string(kHole) +
           " (bytes 192 to " + std::to_string(logread::RecordOffset(kHole + 1) - 1) +
           ") do not decipher (wrong key or damaged); their text is missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto result = LogreadWithin(kLimit, c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, c.output);
  }
}

// Under an address-space limit that leaves logread too little to read with, it says so and
// exits with 1: never an abort, whatever the limit.
TEST_F(LogreadToolTest, RunningOutOfMemoryIsAMessageNotAnAbort) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  logtest::WriteBytes(dir_ / "log.key", logtest::ReadHexFile("key_file.hex"));
  logtest::WriteBytes(dir_ / "trace.log", logtest::HandMadeLog({logtest::PlainRecord("one\r\n"),
                                                                logtest::PlainRecord("two\r\n")}));
  const std::vector<std::string> args = {Path("log.key"), Path("trace.log")};
  // Below some limit the program cannot even be loaded (the loader's exit status 127); find it.
  constexpr std::size_t kStep = 4096;
  std::size_t low = 1 << 20;
  std::size_t high = std::size_t{256} << 20;
  ASSERT_EQ(LogreadWithin(high, args).output, "one\ntwo\n");
  while (high - low > kStep) {
    const std::size_t middle = (low + high) / 2 / kStep * kStep;
    (LogreadWithin(middle, args).exitCode == 127 ? low : high) = middle;
  }
  // From there on every limit gets either the lines or the message.
  std::size_t outOfMemory = 0;
  for (std::size_t limit = low; limit <= low + (std::size_t{1} << 20); limit += kStep) {
    SCOPED_TRACE(limit);
    const auto result = LogreadWithin(limit, args);
    ASSERT_LT(result.exitCode, 128) << result.output;
    if (result.exitCode == 1) {
      EXPECT_EQ(result.output, "logread: out of memory\n");
      ++outOfMemory;
    } else if (result.exitCode == 0) {
      EXPECT_EQ(result.output, "one\ntwo\n");
    }
  }
  EXPECT_GT(outOfMemory, 0u);
}

// Every run of bad records is named, also when a file holds more of them than logread keeps
// before it names them.
TEST_F(LogreadToolTest, NamesEveryOneOfManyRunsOfBadRecords) {
  constexpr std::size_t kRuns = 5000;
  std::vector<logtest::Record> records;
  for (std::size_t i = 0; i < kRuns; ++i) {
    records.push_back(logtest::PlainRecord("line " + std::to_string(i) + "\r\n"));
    records.push_back(logtest::PlainRecord(""));  // no text at all: bad
  }
  logtest::WriteBytes(dir_ / "log.key", logtest::ReadHexFile("key_file.hex"));
  logtest::WriteBytes(dir_ / "trace.log", logtest::HandMadeLog(records));
  const auto result = Logread({Path("log.key"), Path("trace.log")});
  EXPECT_EQ(result.exitCode, 1);
  std::istringstream output(result.output);
  std::size_t lines = 0;
  std::size_t runs = 0;
  for (std::string line; std::getline(output, line);) {
    if (line == "line " + std::to_string(lines)) {
      ++lines;
    } else if (line == "logread: " + Path("trace.log") + ": record " + std::to_string(2 * runs + 1) +
                           " (at byte " + std::to_string(logread::RecordOffset(2 * runs + 1)) +
                           ") does not decipher (wrong key or damaged); its text is missing") {
      ++runs;
    }
  }
  EXPECT_EQ(lines, kRuns);
  EXPECT_EQ(runs, kRuns);
}

// The writer's own log of a line of 60 four-byte characters, whose records end inside
// characters however long its prefix is, and a line after it. Whichever record goes missing,
// what logread prints is whole characters.
TEST_F(LogreadToolTest, AMissingRecordLeavesNoCutCharacterPrinted) {
  const auto made =
      Logread({"keygen", "--identity", kIdentityHex, "--key-number", "5", Path("log.key")});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string faces;
  for (int i = 0; i < 60; ++i) faces += "\xf0\x9f\x98\x80";  // U+1F600
  const auto wrote = logtest::RunProgram(
      {LOG_PROBE_PATH, "steps", dir_.Path().string(), "1000000", "w:" + faces, "w:after"});
  ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
  const std::vector<BYTE> whole = logtest::ReadBytes(dir_ / "trace.log");
  const std::size_t records = (whole.size() - sizeof(LogFileHeader)) / kLogRecordSize;
  ASSERT_GE(records, 5u);
  for (std::size_t r = 0; r < records; ++r) {
    SCOPED_TRACE("without record " + std::to_string(r));
    std::vector<BYTE> bytes = whole;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(logread::RecordOffset(r)),
                bytes.begin() + static_cast<std::ptrdiff_t>(logread::RecordOffset(r + 1)));
    logtest::WriteBytes(dir_ / "cut.log", bytes);
    const auto out = testing_support::RunProgram({LOGREAD_PATH, Path("log.key"), Path("cut.log")},
                                                 testing_support::Capture::kStandardOutput);
    EXPECT_TRUE(platform::IsUtf8(out.output)) << out.output;
  }
}

// A log of five records: "one" (record 0), a line of 100 "x" (records 1 and 2), "three" (3) and
// "four" (4); then single records are spoiled the way a disk or another writer would.
class DamagedLogTest : public LogreadToolTest {
 protected:
  void SetUp() override {
    logtest::WriteKeyFile(dir_ / "log.key", 5);
    ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);
    for (const std::wstring& line : {std::wstring(L"one\r\n"), std::wstring(100, L'x') + L"\r\n",
                                     std::wstring(L"three\r\n"), std::wstring(L"four\r\n")}) {
      ASSERT_EQ(LogFileWriteLine(line.c_str()), 0u);
    }
    bytes_ = logtest::ReadBytes(dir_ / "trace.log");
    ASSERT_EQ(bytes_.size(), logread::RecordOffset(5));
    LogFileHeader header{};
    std::memcpy(&header, bytes_.data(), sizeof(header));
    sessionKey_ = header.sessionKey;
    XteaCrypt(logtest::kKeyFileKey.data(), sessionKey_.data(), 32, 0);
  }

  logtest::Record RecordAt(std::size_t index) const {
    logtest::Record record{};
    std::copy_n(bytes_.begin() + logread::RecordOffset(index), record.size(), record.begin());
    return record;
  }
  // Puts `record` in place of record `index`, first changed just enough that it does not
  // decipher under the file's key (its pad byte comes out wrong).
  void Spoil(std::size_t index, logtest::Record record) {
    for (BYTE bit = 1; logtest::AesEcb(sessionKey_, record, false)[63] == kLogRecordPad;
         bit <<= 1) {
      record[63] ^= bit;
    }
    std::copy(record.begin(), record.end(), bytes_.begin() + logread::RecordOffset(index));
  }
  void Damage(std::size_t index) {
    logtest::Record record = RecordAt(index);
    record[60] ^= 0x20;
    Spoil(index, record);
  }
  // A record that another writer enciphered under the key it held, not the file's.
  void WriteUnderAnotherKey(std::size_t index) {
    LogSessionKey otherKey{};
    otherKey.fill(0x5c);
    logtest::Record plain{};
    std::memcpy(plain.data(), "a3\r\n", 4);
    plain[63] = kLogRecordPad;
    Spoil(index, logtest::AesEcb(otherKey, plain, true));
  }
  logread::LogContents Parse() {
    logtest::WriteBytes(dir_ / "trace.log", bytes_);
    std::string error;
    const auto key = logread::ReadKeyFile(Path("log.key"), kXteaDefaultKeyInitial, error);
    EXPECT_TRUE(key) << error;
    const auto contents = logread::ReadLog(Path("trace.log"), *key, error);
    EXPECT_TRUE(contents) << error;
    return contents.value_or(logread::LogContents{});
  }

  std::vector<BYTE> bytes_;
  LogSessionKey sessionKey_{};
};

TEST_F(DamagedLogTest, ABadRecordLosesOnlyItsOwnText) {
  using ::testing::ElementsAre;
  using ::testing::ElementsAreArray;
  const std::string x100(100, 'x');
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> lines;
    std::vector<std::size_t> bad;
    std::size_t trailing;
  };
  const Case cases[] = {
      {"first record", [this] { Damage(0); }, {x100, "three", "four"}, {0}, 0},
      // The line's first piece is shown; its end is missing with the record.
      {"end of a two-record line",
       [this] { Damage(2); },
       {"one", std::string(63, 'x'), "three", "four"},
       {2},
       0},
      {"two neighbours",
       [this] {
         Damage(3);
         Damage(4);
       },
       {"one", x100},
       {3, 4},
       0},
      {"another writer's key", [this] { WriteUnderAnotherKey(3); }, {"one", x100, "four"}, {3}, 0},
      {"last record cut short",
       [this] { bytes_.resize(bytes_.size() - 10); },
       {"one", x100, "three"},
       {},
       54},
  };
  const std::vector<BYTE> whole = bytes_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bytes_ = whole;
    c.spoil();
    const logread::LogContents contents = Parse();
    EXPECT_THAT(contents.lines, ElementsAreArray(c.lines));
    EXPECT_THAT(contents.badRecords, ElementsAreArray(c.bad));
    EXPECT_EQ(contents.trailingBytes, c.trailing);
    EXPECT_FALSE(contents.Complete());
  }
  bytes_ = whole;
  EXPECT_TRUE(Parse().Complete());
  EXPECT_THAT(Parse().lines, ElementsAre("one", x100, "three", "four"));
}

// The tool prints the lines it can read, names each bad record on standard error and fails.
TEST_F(DamagedLogTest, ToolPrintsTheGoodLinesAndNamesTheBadRecords) {
  Damage(0);
  Damage(3);
  Damage(4);
  bytes_.push_back(0);
  Parse();
  const std::vector<std::string> args = {LOGREAD_PATH, Path("log.key"), Path("trace.log")};
  const auto out = testing_support::RunProgram(args, testing_support::Capture::kStandardOutput);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.output, std::string(100, 'x') + "\n");

  const std::string errors = logtest::RunProgram(args).output.substr(out.output.size());
  const std::string file = Path("trace.log");
  EXPECT_EQ(errors, "logread: " + file +
                        ": record 0 (at byte 128) does not decipher (wrong key or "
                        "damaged); its text is missing\n"
                        "logread: " +
                        file +
                        ": records 3 to 4 (bytes 320 to 447) do not decipher (wrong key "
                        "or damaged); their text is missing\n"
                        "logread: " +
                        file + ": ends inside record 5 (1 of its 64 bytes)\n");
}

}  // namespace

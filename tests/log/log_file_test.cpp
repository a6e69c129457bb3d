/*
 * Tests the keyed trace log. Each test builds a config, starts the log with SetUpLogFile, writes
 * through LogToFile (prefix plus formatted text) or LogFileWriteLine (a finished line), and reads
 * the file back through the key file with logtest::ReadBack. The expected sizes assume a 128-byte
 * header followed by 64-byte records, each carrying 63 payload bytes. The suites also cover
 * rotation, key changes, damaged headers, lock modes, file modes and groups, and the registry
 * switch of path mode 1, and they check the prefix formatter on its own. The log state is global,
 * so TearDown shuts it down after every test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Common/LogFile.h"
#include "log_test_support.h"
#include "support/scratch/file_mode.h"
#include "support/scratch/file_size_limit.h"
#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using testing_support::ModeOf;
using testing_support::ScopedUmask;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key is written before the config is built. Its number 5 is what the read-back later
    // reports as keyNumber.
    logtest::WriteKeyFile(KeyPath(), 5);
    config_ = logtest::BasicConfig(dir_);
  }
  // The log state outlives a test, so it must be released here, or the next test would inherit an
  // open log.
  void TearDown() override { ShutdownLog(); }

  DWORD Start() { return SetUpLogFile(config_); }
  fs::path KeyPath() const { return dir_ / "log.key"; }
  fs::path LogPath() const { return dir_ / "trace.log"; }
  logread::LogContents Read(const fs::path& log) { return logtest::ReadBack(log, KeyPath()); }
  // Header plus fixed-size records: a file of 128 + 3*64 = 320 bytes counts as 3 records.
  std::size_t Records(const fs::path& log) { return (fs::file_size(log) - 128) / 64; }
  // Sorted so the ElementsAre comparisons have a fixed order; "log.key" sorts before every
  // "trace.log..." name.
  std::vector<fs::path> Files() {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A line of `bytes` UTF-8 bytes (ASCII), passed whole to the line writer.
  static std::wstring AsciiLine(std::size_t bytes) { return std::wstring(bytes, L'a'); }

  testing_support::ScopedRegistry registry_;
  logtest::TempDir dir_;
  LogFileConfig config_;
};

std::string MessageOf(const std::string& line) {
  static const std::regex prefix(std::string("^") + logtest::kPrefixPattern);
  std::smatch match;
  // A line without a prefix is marked and kept whole, so a failed comparison shows the full line.
  if (!std::regex_search(line, match, prefix)) return "<no prefix> " + line;
  return match.suffix();
}

TEST_F(LogFileTest, NotSetUpRefusesWithoutTouchingAnything) {
  ASSERT_EQ(Start(), 0u);
  ShutdownLog();
  EXPECT_EQ(LogToFile(L"%s", L"x"), ERROR_NOT_READY);
  EXPECT_EQ(LogFileWriteLine(L"x\r\n"), ERROR_NOT_READY);
  // Neither call creates a log file; only the key file written in SetUp is there.
  EXPECT_THAT(Files(), ElementsAre("log.key"));
  ShutdownLog();  // a second shutdown releases nothing twice
  EXPECT_EQ(LogToFile(L"%s", L"x"), ERROR_NOT_READY);
}

TEST_F(LogFileTest, LinesRoundTripThroughTheReader) {
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"hello %s %d", L"world", 42), 0u);
  // The argument mixes characters outside ASCII, including one above U+FFFF, and is expected back
  // as its UTF-8 bytes.
  EXPECT_EQ(LogToFile(L"%s", L"\x65e5\x672c\x8a9e \x2603 \U0001F600"), 0u);
  EXPECT_EQ(LogToFile(L"third"), 0u);
  // A narrow argument is UTF-8, also in the "C" locale.
  EXPECT_EQ(LogToFile(L"[%S] %d", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4), 0u);

  const auto contents = Read(LogPath());
  ASSERT_THAT(contents.lines, SizeIs(4));
  EXPECT_EQ(MessageOf(contents.lines[0]), "hello world 42");
  EXPECT_EQ(MessageOf(contents.lines[1]), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x98\x83 "
                                          "\xf0\x9f\x98\x80");
  EXPECT_EQ(MessageOf(contents.lines[2]), "third");
  EXPECT_EQ(MessageOf(contents.lines[3]), "[\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e] 4");
  EXPECT_EQ(contents.keyNumber, 5);
  EXPECT_EQ(contents.counter, 1u);
}

TEST_F(LogFileTest, RecordCountsFollowTheUtf8Length) {
  ASSERT_EQ(Start(), 0u);
  // Lines take ceil(bytes/63) records. 63 fits one record, 64 needs two, 252 = 4*63 fits four, and
  // 253 through 257 all fit in five (5*63 = 315).
  const std::pair<std::size_t, std::size_t> cases[] = {
      {63, 1}, {64, 2}, {252, 4}, {253, 5}, {256, 5}, {257, 5}};
  for (const auto& [bytes, records] : cases) {
    SCOPED_TRACE(bytes);
    // Each case starts on a fresh file, so Records counts only this case's line.
    fs::remove(LogPath());
    EXPECT_EQ(LogFileWriteLine(AsciiLine(bytes).c_str()), 0u);
    EXPECT_EQ(Records(LogPath()), records);
    const auto contents = Read(LogPath());
    // The last record is padded with zeros. For example, 64 bytes take 2 records with 126 - 64 =
    // 62 zero bytes.
    EXPECT_EQ(contents.payload, std::string(bytes, 'a') + std::string(records * 63 - bytes, '\0'));
  }
}

TEST_F(LogFileTest, LongLinesUseTheHeapAndOverlongOnesAreRefused) {
  ASSERT_EQ(Start(), 0u);
  const std::wstring longest(2047, L'\x3042');  // three UTF-8 bytes each
  EXPECT_EQ(LogFileWriteLine(longest.c_str()), 0u);
  // 2047 * 3 = 6141 bytes, and (6141 + 62) / 63 = 98 records.
  EXPECT_EQ(Records(LogPath()), (2047u * 3 + 62) / 63);
  EXPECT_EQ(Read(LogPath()).lines.at(0), platform::ToUtf8(longest));

  const std::wstring tooLong(2048, L'b');
  // The limit counts characters, not bytes: 2047 three-byte characters pass, but 2048 one-byte
  // ones are refused.
  EXPECT_EQ(LogFileWriteLine(tooLong.c_str()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LogFileWriteLine(L""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LogFileWriteLine(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(LogFileTest, LongMessagesAreCutToTheLine) {
  ASSERT_EQ(Start(), 0u);
  const std::wstring message(3000, L'm');
  EXPECT_EQ(LogToFile(L"%s", message.c_str()), 0u);
  const auto contents = Read(LogPath());
  ASSERT_THAT(contents.lines, SizeIs(1));
  // 3000 characters are cut so the line is 2044 bytes; after the 48-character prefix, 1996 'm's
  // remain.
  EXPECT_EQ(contents.lines[0].size(), 2044u);  // 2046 with "\r\n"
  const std::string kept = MessageOf(contents.lines[0]);
  EXPECT_EQ(kept.find_first_not_of('m'), std::string::npos);
  EXPECT_EQ(kept.size(), 2044u - 48u);
}

TEST_F(LogFileTest, RotationModes) {
  config_.sizeLimit = 128 + 64;  // room for one record
  struct Case {
    int mode;
    std::vector<std::string> files;
  };
  for (const Case& c : {Case{kLogRotateDelete, {"log.key", "trace.log"}},
                        Case{kLogRotateOldFile, {"log.key", "trace.log", "trace.log.old.log"}}}) {
    SCOPED_TRACE(c.mode);
    // The same folder serves both cases, so everything but the key file is removed first.
    for (const auto& f : Files()) {
      if (f != "log.key") fs::remove(dir_ / f);
    }
    config_.rotationMode = c.mode;
    ASSERT_EQ(Start(), 0u);
    for (const wchar_t* text : {L"one", L"two", L"three", L"four", L"five"}) {
      EXPECT_EQ(LogFileWriteLine((std::wstring(text) + L"\r\n").c_str()), 0u);
    }
    EXPECT_EQ(std::vector<fs::path>(c.files.begin(), c.files.end()), Files());
    // The file is used up to the limit: two lines per file, the last file holds "five".
    EXPECT_THAT(Read(LogPath()).lines, ElementsAre("five"));
    if (c.mode == kLogRotateOldFile) {
      EXPECT_THAT(Read(dir_ / "trace.log.old.log").lines, ElementsAre("three", "four"));
    }
  }
}

TEST_F(LogFileTest, TimestampRotationNamesTheOldFileByTheTime) {
  config_.sizeLimit = 128;
  config_.rotationMode = kLogRotateTimestamp;
  ASSERT_EQ(Start(), 0u);
  // A file at the 128-byte header takes "one"; at 192 bytes it is past the limit, so "two" rotates
  // it out.
  EXPECT_EQ(LogFileWriteLine(L"one\r\n"), 0u);
  EXPECT_EQ(LogFileWriteLine(L"two\r\n"), 0u);
  const auto files = Files();
  ASSERT_THAT(files, SizeIs(3));
  EXPECT_TRUE(std::regex_match(files[2].string(), std::regex(R"(trace\.log\.[0-9]{14}\.log)")))
      << files[2];
  EXPECT_THAT(Read(dir_ / files[2]).lines, ElementsAre("one"));
  EXPECT_THAT(Read(LogPath()).lines, ElementsAre("two"));
}

// Twice within one second, rotation mode 3 keeps both old files: the second one gets a counter.
TEST_F(LogFileTest, TimestampRotationTwiceInOneSecondKeepsBothOldFiles) {
  config_.sizeLimit = 128;
  config_.rotationMode = kLogRotateTimestamp;
  // Tried again when the clock passes into the next second meanwhile.
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const auto& f : Files()) {
      if (f != "log.key") fs::remove(dir_ / f);
    }
    ASSERT_EQ(Start(), 0u);
    platform::SYSTEMTIME before{};
    platform::SYSTEMTIME after{};
    platform::GetLocalTime(&before);
    EXPECT_EQ(LogFileWriteLine(L"one\r\n"), 0u);
    EXPECT_EQ(LogFileWriteLine(L"two\r\n"), 0u);
    EXPECT_EQ(LogFileWriteLine(L"three\r\n"), 0u);
    platform::GetLocalTime(&after);
    if (before.wSecond != after.wSecond) continue;

    const auto files = Files();
    ASSERT_THAT(files, SizeIs(4));
    // '-' sorts before '.', so the "-2" file (holding "two") comes before the first old file
    // (holding "one").
    EXPECT_TRUE(std::regex_match(files[2].string(), std::regex(R"(trace\.log\.[0-9]{14}-2\.log)")))
        << files[2];
    EXPECT_TRUE(std::regex_match(files[3].string(), std::regex(R"(trace\.log\.[0-9]{14}\.log)")))
        << files[3];
    EXPECT_THAT(Read(dir_ / files[3]).lines, ElementsAre("one"));
    EXPECT_THAT(Read(dir_ / files[2]).lines, ElementsAre("two"));
    EXPECT_THAT(Read(LogPath()).lines, ElementsAre("three"));
    return;
  }
  FAIL() << "every attempt crossed a second";
}

TEST_F(LogFileTest, UnknownRotationModeFailsTheLineAndKeepsTheFile) {
  config_.sizeLimit = 128;
  // 7 is none of the rotation constants. The first line fits, but the second needs a rotation and
  // fails, leaving the file as it was.
  config_.rotationMode = 7;
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogFileWriteLine(L"one\r\n"), 0u);
  EXPECT_NE(LogFileWriteLine(L"two\r\n"), 0u);
  EXPECT_THAT(Read(LogPath()).lines, ElementsAre("one"));
}

TEST_F(LogFileTest, NewKeyNumberStartsANewFile) {
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogFileWriteLine(L"under five\r\n"), 0u);
  const fs::path oldKey = dir_ / "old.key";
  // The old file is read with a copy of the old key, because the key file is overwritten with key
  // number 6.
  fs::copy_file(KeyPath(), oldKey);
  logtest::WriteKeyFile(KeyPath(), 6);
  ASSERT_EQ(Start(), 0u);  // a new run: the state knows no header yet
  EXPECT_EQ(LogFileWriteLine(L"under six\r\n"), 0u);
  EXPECT_THAT(Read(LogPath()).lines, ElementsAre("under six"));
  EXPECT_THAT(logtest::ReadBack(dir_ / "trace.log.old.log", oldKey).lines,
              ElementsAre("under five"));
}

// A file whose header is damaged is rotated by the rotation mode, and the line starts a new file;
// in mode 2 and 3 the damaged file is kept as it was.
TEST_F(LogFileTest, DamagedHeaderIsRotatedAndLoggingGoesOn) {
  struct Case {
    int mode;
    const char* oldFile;  // a pattern; empty when the file is deleted
  };
  const Case cases[] = {{kLogRotateDelete, ""},
                        {kLogRotateOldFile, R"(trace\.log\.old\.log)"},
                        {kLogRotateTimestamp, R"(trace\.log\.[0-9]{14}\.log)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (const auto& f : Files()) {
      if (f != "log.key") fs::remove(dir_ / f);
    }
    config_.rotationMode = c.mode;
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(LogFileWriteLine(L"before\r\n"), 0u);
    std::vector<BYTE> damaged = logtest::ReadBytes(LogPath());
    // One bit of header byte 3 is flipped, damaging the magic while keeping the file's size.
    damaged[3] ^= 0x20;  // the magic
    logtest::WriteBytes(LogPath(), damaged);

    EXPECT_EQ(LogFileWriteLine(L"after\r\n"), 0u);
    EXPECT_EQ(LogFileWriteLine(L"again\r\n"), 0u);
    EXPECT_THAT(Read(LogPath()).lines, ElementsAre("after", "again"));
    const auto files = Files();
    if (*c.oldFile == '\0') {
      EXPECT_THAT(files, ElementsAre("log.key", "trace.log"));
    } else {
      ASSERT_THAT(files, SizeIs(3));
      EXPECT_TRUE(std::regex_match(files[2].string(), std::regex(c.oldFile))) << files[2];
      // The kept file must be byte-for-byte the damaged one.
      EXPECT_EQ(logtest::ReadBytes(dir_ / files[2]), damaged);
    }
  }
}

TEST_F(LogFileTest, CipherTypesWithoutRecords) {
  // For each cipher type, Start succeeds and the header is written, but every line fails with the
  // listed error.
  const std::pair<int, DWORD> cases[] = {{10, ERROR_INVALID_PARAMETER}, {9, 6000}, {8, 6000}};
  for (const auto& [type, error] : cases) {
    SCOPED_TRACE(type);
    fs::remove(LogPath());
    logtest::WriteKeyFile(KeyPath(), 5, type);
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(LogFileWriteLine(L"x\r\n"), error);
    EXPECT_EQ(LogFileWriteLine(L"y\r\n"), error);
    EXPECT_EQ(fs::file_size(LogPath()), 128u);  // the header is written, no record
  }
}

TEST_F(LogFileTest, OpenFailuresReportTheSystemsError) {
  config_.logPath = logtest::Wide(dir_ / "missing" / "trace.log");
  // Start succeeds even though the folder is missing. The failure comes from the first write, as
  // the system's own error.
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"x"), ERROR_PATH_NOT_FOUND);

  config_ = logtest::BasicConfig(dir_);
  fs::remove(KeyPath());
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"x"), ERROR_FILE_NOT_FOUND);
}

// Lock modes 2 and 3 keep the threads of one process apart.
class LogLockModeTest : public LogFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogLockModeTest, ThreadsOfOneProcessDoNotInterleave) {
  config_.lockMode = GetParam();
  ASSERT_EQ(Start(), 0u);
  constexpr int kThreads = 4;
  constexpr int kLines = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Long enough to take several records each.
        LogToFile(L"thread %d line %d %s", t, i, std::wstring(150, L'a' + t).c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto contents = Read(LogPath());
  ASSERT_THAT(contents.lines, SizeIs(kThreads * kLines));
  // Each thread's lines must appear whole, with their indices in order. A record of one line split
  // by another thread's would break the pattern or the order.
  std::vector<int> next(kThreads, 0);
  const std::regex pattern(R"(thread ([0-9]) line ([0-9]+) ([a-d]+))");
  for (const std::string& line : contents.lines) {
    std::smatch m;
    const std::string message = MessageOf(line);
    ASSERT_TRUE(std::regex_match(message, m, pattern)) << message;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
    EXPECT_EQ(m[3].str(), std::string(150, static_cast<char>('a' + t)));
  }
}

INSTANTIATE_TEST_SUITE_P(Locks, LogLockModeTest,
                         ::testing::Values(kLogLockProcess, kLogLockShared));

TEST_F(LogFileTest, WithoutALockOneWriterStillWrites) {
  config_.lockMode = kLogLockNone;
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"a"), 0u);
  EXPECT_EQ(LogToFile(L"b"), 0u);
  EXPECT_EQ(Read(LogPath()).lines.size(), 2u);
  // Lock mode none uses no lock file.
  EXPECT_FALSE(fs::exists(dir_ / "trace.log.lock"));
}

TEST_F(LogFileTest, AWriteCutShortLeavesNoPartOfItsRecord) {
  ASSERT_EQ(Start(), 0u);
  ASSERT_EQ(LogToFile(L"first"), 0u);
  const auto size = fs::file_size(LogPath());
  {
    // Room for ten bytes of the next record only.
    testing_support::ScopedFileSizeLimit limit(size + 10);
    EXPECT_NE(LogToFile(L"second"), 0u);
  }
  EXPECT_EQ(fs::file_size(LogPath()), size);
  ASSERT_EQ(LogToFile(L"third"), 0u);
  const auto contents = Read(LogPath());
  EXPECT_THAT(contents.badRecords, ::testing::IsEmpty());
  EXPECT_EQ(contents.trailingBytes, 0u);
  ASSERT_THAT(contents.lines, SizeIs(2));
  EXPECT_EQ(MessageOf(contents.lines[0]), "first");
  EXPECT_EQ(MessageOf(contents.lines[1]), "third");
}

TEST_F(LogFileTest, NewFilesAreForTheOwnerOnly) {
  config_.lockMode = kLogLockShared;
  ASSERT_EQ(Start(), 0u);
  DWORD result = 0;
  {
    // With umask 0, a mode taken from the umask would come out wider; 0600 shows the files get an
    // explicit mode.
    ScopedUmask noMask(0);
    result = LogToFile(L"x");
  }
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ModeOf(LogPath()), 0600u);
  EXPECT_EQ(ModeOf(dir_ / "trace.log.lock"), 0600u);
}

TEST_F(LogFileTest, SharedGroupMayReadAndWrite) {
  const group* primary = getgrgid(getegid());
  ASSERT_NE(primary, nullptr);
  config_.sharedGroup = primary->gr_name;
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"x"), 0u);  // under the usual umask 022, too
  EXPECT_EQ(ModeOf(LogPath()), 0660u);
  struct stat st {};
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, getegid());

  config_.sharedGroup = "no-such-group-for-the-log";
  // An unknown group makes Start itself fail, with the listed code.
  EXPECT_EQ(Start(), 1332u);
}

// A new file gets the shared group's access also when its first line is refused, and when the
// open fails after the file was made; otherwise the group could never write to it.
TEST_F(LogFileTest, NewFileGetsItsAccessWhateverBecomesOfTheLine) {
  const group* primary = getgrgid(getegid());
  ASSERT_NE(primary, nullptr);
  config_.sharedGroup = primary->gr_name;
  struct Case {
    const char* name;
    int cipherType;
    bool keyFile;
    std::wstring line;
    DWORD result;
  };
  const Case cases[] = {
      {"unknown cipher type", 10, true, L"x\r\n", ERROR_INVALID_PARAMETER},
      {"line too long", 12, true, std::wstring(kLogLineCapacity, L'x'), ERROR_INVALID_PARAMETER},
      {"no key file", 12, false, L"x\r\n", ERROR_FILE_NOT_FOUND},
  };
  // Under umask 022, group write would be masked off unless the access is granted explicitly. In
  // every case the line fails after the file was made.
  ScopedUmask mask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LogPath());
    fs::remove(KeyPath());
    if (c.keyFile) logtest::WriteKeyFile(KeyPath(), 5, c.cipherType);
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(LogFileWriteLine(c.line.c_str()), c.result);
    ASSERT_TRUE(fs::exists(LogPath()));
    EXPECT_EQ(ModeOf(LogPath()), 0660u);
  }
}

// The access goes to the file that was opened, even when its name has meanwhile been taken by a
// link to another file: that file keeps its mode and group.
TEST_F(LogFileTest, AccessGoesToTheOpenFileNotWhatItsNameNowNames) {
  const group* primary = getgrgid(getegid());
  ASSERT_NE(primary, nullptr);
  config_.sharedGroup = primary->gr_name;
  ASSERT_EQ(Start(), 0u);
  const fs::path other = dir_ / "other";
  testing_support::WriteFile(other, std::string("someone else's"));
  ASSERT_EQ(chmod(other.c_str(), 0604), 0);

  platform::File file = platform::File::Open(
      logtest::Wide(LogPath()), platform::GENERIC_READ | platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ, platform::OPEN_ALWAYS, 0600);
  ASSERT_TRUE(file);
  // The name is moved away and replaced by a symlink, so only the still-open handle reaches the
  // original file.
  fs::rename(LogPath(), dir_ / "opened");
  fs::create_symlink(other, LogPath());

  EXPECT_TRUE(GrantLogFileAccess(file));
  EXPECT_EQ(ModeOf(dir_ / "opened"), 0660u);
  EXPECT_EQ(ModeOf(other), 0604u);
}

// Path mode 1: the registry switch decides whether and where lines are written.
class LogPathModeTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    config_.pathMode = kLogPathFromRegistry;
  }
  void Switch(const std::string& values) {
    registry_.WriteMachineHive("[Software\\Tervik\\LQW]\n" + values);
  }
};

TEST_F(LogPathModeTest, SwitchOffWritesNothingAndSucceeds) {
  ASSERT_EQ(Start(), 0u);
  // The switch stays off with no value, dword 0, dword 2, and the string "1"; only dword 1 turns
  // it on.
  for (const char* values : {"", "\"DebugLog\"=dword:00000000\n", "\"DebugLog\"=dword:00000002\n",
                             "\"DebugLog\"=sz:\"1\"\n"}) {
    SCOPED_TRACE(values);
    Switch(values);
    EXPECT_EQ(LogToFile(L"x"), 0u);
    EXPECT_EQ(LogFileWriteLine(L"x\r\n"), 0u);
    EXPECT_THAT(Files(), ElementsAre("log.key"));
  }
}

TEST_F(LogPathModeTest, SwitchOnWritesToTheConfiguredPath) {
  ASSERT_EQ(Start(), 0u);
  Switch("\"DebugLog\"=dword:00000001\n");
  EXPECT_EQ(LogToFile(L"on"), 0u);
  EXPECT_EQ(MessageOf(Read(LogPath()).lines.at(0)), "on");
}

TEST_F(LogPathModeTest, DebugLogPathMovesTheFileToItsFolder) {
  const fs::path folder = dir_ / "logs";
  fs::create_directory(folder);
  ASSERT_EQ(Start(), 0u);
  // DebugLogPath replaces the folder and keeps the configured file name. The moved file still gets
  // mode 0600.
  Switch("\"DebugLog\"=dword:00000001\n\"DebugLogPath\"=sz:\"" + folder.string() + "\"\n");
  EXPECT_EQ(LogToFile(L"moved"), 0u);
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ(MessageOf(Read(folder / "trace.log").lines.at(0)), "moved");
  EXPECT_EQ(ModeOf(folder / "trace.log"), 0600u);
}

TEST_F(LogPathModeTest, DefaultPathWithoutAFileNameWritesNothing) {
  Switch("\"DebugLog\"=dword:00000001\n\"DebugLogPath\"=sz:\"" + dir_.Path().string() + "\"\n");
  // Neither a bare file name nor a path ending in "/" yields a file, even with the switch on.
  for (const std::wstring& path : {std::wstring(L"trace.log"), logtest::Wide(dir_ / "sub") + L"/"}) {
    config_.logPath = path;
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(LogToFile(L"x"), 0u);
  }
  EXPECT_THAT(Files(), ElementsAre("log.key"));
}

TEST_F(LogPathModeTest, DefaultPathTooLongToHoldWritesNothing) {
  Switch("\"DebugLog\"=dword:00000001\n");
  config_.logPath = logtest::Wide(dir_ / (std::string(250, 'l') + ".log"));
  ASSERT_GE(config_.logPath.size(), std::size_t{MAX_PATH});
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(LogToFile(L"x"), 0u);
  EXPECT_THAT(Files(), ElementsAre("log.key"));
}

TEST_F(LogPathModeTest, GetDebugLogPathFollowsTheSwitch) {
  std::wstring out = L"old";
  // With the switch off, the call returns 0 and empties out.
  EXPECT_EQ(GetDebugLogPathW(out, MAX_PATH, L"/app/trace.log"), 0);  // no key at all
  EXPECT_EQ(out, L"");
  Switch("\"DebugLog\"=dword:00000001\n");
  EXPECT_EQ(GetDebugLogPathW(out, MAX_PATH, L"/app/trace.log"), 1);
  EXPECT_EQ(out, L"/app/trace.log");
  // A capacity of 0 still returns 1 but leaves out empty.
  EXPECT_EQ(GetDebugLogPathW(out, 0, L"/app/trace.log"), 1);
  EXPECT_EQ(out, L"");
  Switch("\"DebugLog\"=dword:00000001\n\"DebugLogPath\"=sz:\"/var/log/dl\"\n");
  EXPECT_EQ(GetDebugLogPathW(out, MAX_PATH, L"/app/trace.log"), 1);
  EXPECT_EQ(out, L"/var/log/dl/trace.log");
  // "/var/log/dl/trace.log" has 21 characters (11 + 10).
  EXPECT_EQ(GetDebugLogPathW(out, 21, L"/app/trace.log"), 0);  // 21 characters need 22
  std::string narrow;
  EXPECT_EQ(GetDebugLogPathA(narrow, "/app/trace.log"), 1);
  EXPECT_EQ(narrow, "/var/log/dl/trace.log");
}

TEST(LogSetUpTest, RefusesMissingPaths) {
  LogFileConfig config;
  // A default config has no paths, and a log path alone is still refused.
  EXPECT_EQ(SetUpLogFile(config), ERROR_INVALID_PARAMETER);
  config.logPath = L"/tmp/x.log";
  EXPECT_EQ(SetUpLogFile(config), ERROR_INVALID_PARAMETER);
}

struct PrefixCase {
  int hour;
  const wchar_t* expected;
};

TEST(LogPrefixTest, TwelveHourClock) {
  // Hours 1 to 11 keep their number with AM, 0 shows as 12 AM, 12 as 12 PM, and 13 to 23 subtract
  // twelve with PM.
  const PrefixCase cases[] = {
      {0, L"[1208 AM 12:30:05.678][P:01234][T:05678][000012]"},
      {1, L"[1208 AM 01:30:05.678][P:01234][T:05678][000012]"},
      {11, L"[1208 AM 11:30:05.678][P:01234][T:05678][000012]"},
      {12, L"[1208 PM 12:30:05.678][P:01234][T:05678][000012]"},
      {13, L"[1208 PM 01:30:05.678][P:01234][T:05678][000012]"},
      {23, L"[1208 PM 11:30:05.678][P:01234][T:05678][000012]"},
  };
  for (const PrefixCase& c : cases) {
    wchar_t buffer[kLogPrefixCapacity];
    DWORD length = 0;
    LogPrefixFields fields{};
    // Laid out like SYSTEMTIME: year, month, weekday, day, hour, minute, second, milliseconds. The
    // "1208" in the prefix is month and day.
    fields.time = {2024, 12, 0, 8, static_cast<WORD>(c.hour), 30, 5, 678};
    fields.processId = 1234;
    fields.threadId = 5678;
    fields.distance = 12;
    ASSERT_EQ(FormatLogPrefixFields(buffer, &length, fields), 1);
    EXPECT_STREQ(buffer, c.expected);
    // The width is fixed: ids are padded to five digits and the distance to six, so every case
    // gives 48 characters.
    EXPECT_EQ(length, 48u);
  }
}

TEST(LogPrefixTest, MissingArgumentsAndRealValues) {
  DWORD length = 0;
  wchar_t buffer[kLogPrefixCapacity];
  // A null buffer or a null length pointer makes the call return 0.
  EXPECT_EQ(FormatLogPrefix(nullptr, &length), 0);
  EXPECT_EQ(FormatLogPrefix(buffer, nullptr), 0);
  ASSERT_EQ(FormatLogPrefix(buffer, &length), 1);
  const std::string text = platform::ToUtf8(buffer);
  EXPECT_TRUE(std::regex_match(text, std::regex(logtest::kPrefixPattern))) << text;
  EXPECT_THAT(text, HasSubstr("[P:" + std::string(5 - std::min<std::size_t>(
                                                          5, std::to_string(getpid()).size()),
                                                  '0') +
                              std::to_string(getpid()) + "]"));
  EXPECT_EQ(length, text.size());
}

}  // namespace

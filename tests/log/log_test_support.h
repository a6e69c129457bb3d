// Shared pieces of the debug-log tests: a temporary folder, key files, a log set up in it, the
// reader, and running a helper program.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Common/LogFileState.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"
#include "tools/logread/log_reader.h"

namespace logtest {

inline constexpr LogIdentity kIdentity = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                          0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline constexpr std::array<BYTE, 16> kKeyFileKey = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5,
                                                     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab,
                                                     0xac, 0xad, 0xae, 0xaf};
// A line's prefix: "[MMDD AM hh:mm:ss.mmm][P:ppppp][T:ttttt][dddddd]".
inline constexpr char kPrefixPattern[] =
    R"(\[[0-9]{4} (AM|PM) [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\]\[P:[0-9]{5,}\]\[T:[0-9]{5,}\]\[[0-9]{6,}\])";

using Record = std::array<BYTE, 64>;
// One record through OpenSSL's AES-256 in ECB mode, an implementation independent of the log's.
Record AesEcb(const LogSessionKey& key, const Record& in, bool encipher);
// One plain record: the text (at most 63 bytes), zero-padded, and the pad byte 0x01.
Record PlainRecord(std::string_view text);

// Hex digits of a file in tests/log/data, laid out by hand; "#" starts a comment.
std::vector<BYTE> ReadHexFile(const std::string& name);
// The session key that data/log_header.hex holds wrapped under the key of data/key_file.hex.
LogSessionKey HandMadeSessionKey();
// A log of the hand-made header (data/log_header.hex) and these records enciphered under its
// session key: the same bytes in every run.
std::vector<BYTE> HandMadeLog(const std::vector<Record>& plainRecords);

// A scratch folder of the test's own, removed at the end.
using TempDir = testing_support::ScratchFolder;

std::wstring Wide(const std::filesystem::path& path);

void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes);
std::vector<BYTE> ReadBytes(const std::filesystem::path& path);

// Writes a valid key file (wrapped under the default wrapping key).
void WriteKeyFile(const std::filesystem::path& path, WORD keyNumber,
                  int cipherType = 12, const LogIdentity& identity = kIdentity,
                  const std::array<BYTE, 16>& plainKey = kKeyFileKey);

// A log "trace.log" with key file "log.key" (key number 5) in the folder: lock mode 2,
// rotation mode 2, 1 MiB limit.
LogFileConfig BasicConfig(const TempDir& dir);

// The log's contents through the reader; a test failure when it cannot read the file or a record
// of it (an empty result when it cannot read the file).
logread::LogContents ReadBack(const std::filesystem::path& log, const std::filesystem::path& key);

// The lines of a log in the folder (key file "log.key") without their prefix, read as ReadBack
// reads them.
std::vector<std::string> MessagesIn(const TempDir& dir, const std::string& file = "trace.log");

// A log set up with BasicConfig in a folder of each test's own and shut down after it; Messages()
// gives its lines without their prefix (none while there is no file).
class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> Messages();

  testing_support::ScopedRegistry registry_;
  TempDir dir_;
};

using ProcessResult = testing_support::ProgramResult;
// Runs a program with arguments (no shell) and waits for it; the output holds standard output
// and standard error together.
ProcessResult RunProgram(const std::vector<std::string>& argv);

}  // namespace logtest

/*
 * Shared helpers for the debug-log tests. Hand-made logs join the hex header in tests/log/data
 * with records that OpenSSL enciphers one by one under a fixed session key. Logs the program
 * writes are read back through the logread reader, with key files from logread::MakeKeyFile under
 * the default wrapping key. ReadBack turns a file or record it cannot read into a nonfatal test
 * failure, and MessagesIn strips each line's prefix from its result. TraceLogTest writes key
 * number 5 and sets up the log before each test, and shuts the log down after it.
 */
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <openssl/evp.h>

#include "Common/LogFile.h"
#include "platform/text/text.h"

namespace logtest {

Record AesEcb(const LogSessionKey& key, const Record& in, bool encipher) {
  Record out{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encipher ? 1 : 0);
  // Padding is off because a record is four whole 16-byte blocks, so Update alone yields all 64
  // bytes and no Final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(length, 64);
  return out;
}

Record PlainRecord(std::string_view text) {
  Record record{};
  // Longer text fails the test but is still cut to 63 bytes, so byte 63 always holds the pad byte.
  EXPECT_LE(text.size(), 63u);
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 63), record.begin());
  record[63] = kLogRecordPad;
  return record;
}

std::vector<BYTE> ReadHexFile(const std::string& name) {
  std::ifstream in(std::string(DL_SOURCE_DIR) + "/tests/log/data/" + name);
  std::string digits;
  for (std::string line; std::getline(in, line);) {
    // Everything from '#' on is dropped; find gives npos when there is no '#', and substr then
    // keeps the whole line.
    line = line.substr(0, line.find('#'));
    for (char c : line) {
      if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
    }
  }
  std::vector<BYTE> bytes;
  // Digits are taken in pairs, so an odd last digit is ignored: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

LogSessionKey HandMadeSessionKey() {
  LogSessionKey key{};
  // Byte i is 0x40 + 7·i kept to 8 bits: 0x40, 0x47, 0x4e, and so on.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(0x40 + 7 * i);
  return key;
}

std::vector<BYTE> HandMadeLog(const std::vector<Record>& plainRecords) {
  std::vector<BYTE> bytes = ReadHexFile("log_header.hex");
  for (const Record& plain : plainRecords) {
    // ECB enciphers each record on its own, so equal plain records give equal bytes.
    const Record record = AesEcb(HandMadeSessionKey(), plain, true);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

std::wstring Wide(const std::filesystem::path& path) { return platform::FromUtf8(path.string()); }

void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<BYTE> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteKeyFile(const std::filesystem::path& path, WORD keyNumber, int cipherType,
                  const LogIdentity& identity, const std::array<BYTE, 16>& plainKey) {
  const auto bytes =
      logread::MakeKeyFile(identity, cipherType, keyNumber, plainKey, kXteaDefaultKeyInitial);
  WriteBytes(path, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

LogFileConfig BasicConfig(const TempDir& dir) {
  LogFileConfig config;
  config.logPath = Wide(dir / "trace.log");
  config.keyFilePath = Wide(dir / "log.key");
  // 1 << 20 bytes, which is 1 MiB.
  config.sizeLimit = 1u << 20;
  config.identity = kIdentity;
  config.rotationMode = kLogRotateOldFile;
  config.lockMode = kLogLockProcess;
  return config;
}

logread::LogContents ReadBack(const std::filesystem::path& log, const std::filesystem::path& key) {
  std::string error;
  const auto keyFile = logread::ReadKeyFile(key.string(), kXteaDefaultKeyInitial, error);
  if (!keyFile) {
    ADD_FAILURE() << key << ": " << error;
    // An empty result lets the caller go on after the recorded failure.
    return {};
  }
  auto contents = logread::ReadLog(log.string(), *keyFile, error);
  if (!contents) {
    ADD_FAILURE() << log << ": " << error;
    return {};
  }
  // Bad records or trailing bytes fail the test, but what could be read is still returned.
  if (!contents->Complete()) {
    ADD_FAILURE() << log << ": " << contents->badRecords.size() << " records do not decipher, "
                  << contents->trailingBytes << " bytes after the last whole record";
  }
  return *contents;
}

ProcessResult RunProgram(const std::vector<std::string>& argv) {
  return testing_support::RunProgram(argv, testing_support::Capture::kOutputAndErrors);
}

void TraceLogTest::SetUp() {
  WriteKeyFile(dir_ / "log.key", 5);
  ASSERT_EQ(SetUpLogFile(BasicConfig(dir_)), 0u);
}

void TraceLogTest::TearDown() { ShutdownLog(); }

std::vector<std::string> MessagesIn(const TempDir& dir, const std::string& file) {
  // The pattern is anchored at the start, so only a leading prefix is removed and matching text
  // later in a line stays.
  const std::regex prefix(std::string("^") + kPrefixPattern);
  std::vector<std::string> messages;
  for (const std::string& line : ReadBack(dir / file, dir / "log.key").lines) {
    messages.push_back(std::regex_replace(line, prefix, ""));
  }
  return messages;
}

std::vector<std::string> TraceLogTest::Messages() {
  // With no file yet this gives no lines instead of a ReadBack failure.
  if (!std::filesystem::exists(dir_ / "trace.log")) return {};
  return MessagesIn(dir_);
}

}  // namespace logtest

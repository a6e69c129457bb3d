/*
 * Tests the log file format: checking and reading the key file, the header check that decides
 * whether an existing log is kept, adopted, started anew or rotated, and the encryption of one
 * record. Before each test the fixture writes a key file with key number 5 and sets the log up in
 * a temporary directory; after it, the log is shut down. Check opens the log and runs
 * LogCheckHeader, returning its result with the rotate and newFile flags, and HeaderOnDisk copies
 * the file's leading bytes into a LogFileHeader. Several tests depend on log state carried from
 * one Check to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Common/LogFile.h"
#include "Common/LogFileFormat.h"
#include "log_test_support.h"
#include "platform/error/last_error.h"

namespace {

using logtest::kIdentity;
using logtest::kKeyFileKey;

class LogFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that need another key number, or no key file at all, overwrite or remove this one
    // after set-up.
    logtest::WriteKeyFile(KeyPath(), 5);
    ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);
  }
  void TearDown() override { ShutdownLog(); }

  std::filesystem::path KeyPath() const { return dir_ / "log.key"; }
  std::filesystem::path LogPath() const { return dir_ / "trace.log"; }
  // OPEN_ALWAYS creates a missing log empty, which is how EmptyFileGetsANewHeader gets its empty
  // file.
  platform::File OpenLog() {
    return platform::File::Open(logtest::Wide(LogPath()),
                                platform::GENERIC_READ | platform::GENERIC_WRITE,
                                platform::FILE_SHARE_READ, platform::OPEN_ALWAYS, 0600);
  }

  struct Decision {
    int result;
    bool rotate;
    bool newFile;
  };
  // Each call opens a fresh handle, so every decision sees the file as it is on disk at that
  // moment.
  Decision Check() {
    platform::File file = OpenLog();
    Decision d{};
    d.result = LogCheckHeader(file, d.rotate, d.newFile);
    return d;
  }

  LogFileHeader HeaderOnDisk() {
    LogFileHeader header{};
    const auto bytes = logtest::ReadBytes(LogPath());
    EXPECT_GE(bytes.size(), sizeof(header));
    // On a short file the header stays zeroed and the EXPECT above reports it, rather than reading
    // past the buffer.
    if (bytes.size() >= sizeof(header)) std::memcpy(&header, bytes.data(), sizeof(header));
    return header;
  }

  logtest::TempDir dir_;
};

// Copies the leading sizeof(LogKeyRecord) bytes of a generated key file (kIdentity, AES-256, key
// number 5); each case below changes a copy of it.
LogKeyRecord ValidRecord() {
  const auto bytes = logread::MakeKeyFile(kIdentity, kLogCipherAes256, 5, kKeyFileKey,
                                          kXteaDefaultKeyInitial);
  LogKeyRecord record{};
  std::memcpy(&record, bytes.data(), sizeof(record));
  return record;
}

struct KeyFileCase {
  const char* name;
  std::function<void(LogKeyRecord&)> change;
  bool valid;
};

TEST_F(LogFormatTest, KeyFileChecks) {
  // Recomputes the check byte after a change, so that only the changed field can make the record
  // invalid.
  const auto resum = [](LogKeyRecord& r) { r.check = LogKeyCheckByte(r); };
  std::vector<KeyFileCase> cases = {
      {"valid", [](LogKeyRecord&) {}, true},
      {"check byte off by one", [](LogKeyRecord& r) { ++r.check; }, false},
      {"key number 0",
       [&](LogKeyRecord& r) {
         r.keyNumber = {0, 0};
         resum(r);
       },
       false},
      {"other identity",
       [&](LogKeyRecord& r) {
         // Flips one bit of the last identity byte; with the check byte recomputed, only the
         // identity comparison can reject it.
         r.identity[15] ^= 0x40;
         resum(r);
       },
       false},
      {"byte 7 changed (not covered)", [](LogKeyRecord& r) { r.unused ^= 0xff; }, true},
  };
  // Seven more cases, one per magic byte 0 to 6, each flipping bit 0x20 of that byte without
  // recomputing the check byte.
  for (int i = 0; i < 7; ++i) {
    cases.push_back({"magic byte changed", [i](LogKeyRecord& r) { r.magic[i] ^= 0x20; }, false});
  }
  for (const KeyFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogKeyRecord record = ValidRecord();
    c.change(record);
    EXPECT_EQ(LogCheckKeyFile(record), c.valid ? 1 : 0);

    // Writes the changed record as the 44-byte key file, so LogReadKeyFile must reach from disk
    // the verdict LogCheckKeyFile reached in memory.
    logtest::WriteBytes(KeyPath(), std::vector<BYTE>(reinterpret_cast<BYTE*>(&record),
                                                     reinterpret_cast<BYTE*>(&record) + 44));
    LogKeyRecord read{};
    // Cleared first, so an ERROR_INVALID_DATA seen afterwards comes from this read.
    SetLastError(0);
    EXPECT_EQ(LogReadKeyFile(read), c.valid ? 1 : 0);
    if (!c.valid) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
  }
}

TEST_F(LogFormatTest, ReadKeyFileUnwrapsTheKey) {
  LogKeyRecord record{};
  ASSERT_EQ(LogReadKeyFile(record), 1);
  EXPECT_EQ(record.key, kKeyFileKey);
  EXPECT_EQ(LogKeyNumber(record.keyNumber), 5);
  EXPECT_EQ(LogKeyCipherType(record), kLogCipherAes256);
}

TEST_F(LogFormatTest, ReadKeyFileReportsWhyItFailed) {
  std::filesystem::remove(KeyPath());
  LogKeyRecord record{};
  EXPECT_EQ(LogReadKeyFile(record), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // One byte short of 44: a truncated key file is reported as invalid data, whereas a missing one
  // gives ERROR_FILE_NOT_FOUND.
  auto valid = logread::MakeKeyFile(kIdentity, 12, 5, kKeyFileKey, kXteaDefaultKeyInitial);
  logtest::WriteBytes(KeyPath(), std::vector<BYTE>(valid.begin(), valid.begin() + 43));
  EXPECT_EQ(LogReadKeyFile(record), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(LogFormatTest, EmptyFileGetsANewHeader) {
  const Decision d = Check();
  EXPECT_EQ(d.result, 1);
  EXPECT_TRUE(d.newFile);
  EXPECT_FALSE(d.rotate);

  const LogFileHeader header = HeaderOnDisk();
  // An empty file gets exactly one 128-byte header and no records.
  EXPECT_EQ(std::filesystem::file_size(LogPath()), 128u);
  EXPECT_EQ(header.magic, kLogHeaderMagic);
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.flags, 0);
  EXPECT_EQ(header.identity, kIdentity);
  EXPECT_EQ(header.cipherType, kLogCipherAes256);
  EXPECT_EQ(LogKeyNumber(header.keyNumber), 5);
  EXPECT_EQ(LogHeaderCounter(header), 1u);  // the state's counter + 1
  EXPECT_EQ(header.zero, (std::array<BYTE, 61>{}));

  // The state holds the header's session key, wrapped under the default key instead.
  LogFileState& state = GetLogFileState();
  // The header carries counter 1 while the state keeps 0; that mismatch is what makes the next
  // Check in OtherCounterIsAdoptedThenMatches adopt the header.
  EXPECT_EQ(state.counter, 0u);
  EXPECT_EQ(state.keyNumber, 5);
  EXPECT_EQ(state.cipherType, kLogCipherAes256);
  LogSessionKey fromState = state.sessionKey;
  // The state's copy is unwrapped under the default key and the header's under the key file key;
  // equal results show both hold the same session key, and the last check rules out both being
  // zero.
  XteaCrypt(nullptr, fromState.data(), 32, 0);
  LogSessionKey fromHeader = header.sessionKey;
  XteaCrypt(kKeyFileKey.data(), fromHeader.data(), 32, 0);
  EXPECT_EQ(fromState, fromHeader);
  EXPECT_NE(fromState, LogSessionKey{});
}

TEST_F(LogFormatTest, OtherCounterIsAdoptedThenMatches) {
  ASSERT_EQ(Check().result, 1);  // new header, counter 1; the state still holds 0
  // Counter 1 on disk against 0 in the state: the header's counter is taken over without rotating
  // and without writing a new header.
  const Decision adopt = Check();
  EXPECT_EQ(adopt.result, 1);
  EXPECT_FALSE(adopt.rotate);
  EXPECT_FALSE(adopt.newFile);
  EXPECT_EQ(GetLogFileState().counter, 1u);

  // Now the header matches the state: the key file is not read any more.
  std::filesystem::remove(KeyPath());
  // Succeeds even though the key file is gone.
  EXPECT_EQ(Check().result, 1);
}

TEST_F(LogFormatTest, HeaderOfAnotherKeyNumberIsRotated) {
  logtest::WriteKeyFile(KeyPath(), 4);
  ASSERT_EQ(Check().result, 1);  // written under key number 4
  logtest::WriteKeyFile(KeyPath(), 5);
  // Setting up again resets the state, so the next Check compares the header's key number 4 with
  // the key file's 5 and asks for rotation.
  ASSERT_EQ(SetUpLogFile(logtest::BasicConfig(dir_)), 0u);  // the state forgets the header
  const Decision d = Check();
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.rotate);
  EXPECT_EQ(GetLogFileState().keyNumber, 5);
}

TEST_F(LogFormatTest, SizeLimitEqualIsUsedOneByteMoreIsRotated) {
  LogFileConfig config = logtest::BasicConfig(dir_);
  config.sizeLimit = 128;
  ASSERT_EQ(SetUpLogFile(config), 0u);
  ASSERT_EQ(Check().result, 1);
  // A 128-byte file equals the limit of 128 and is kept; the 129-byte file below exceeds it and is
  // rotated.
  EXPECT_EQ(Check().result, 1);  // exactly the limit

  auto bytes = logtest::ReadBytes(LogPath());
  bytes.push_back(0);
  logtest::WriteBytes(LogPath(), bytes);
  const Decision d = Check();
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.rotate);
}

// A header that does not read back is rotated like one of another key; without a key file for
// the new file the old one stays.
TEST_F(LogFormatTest, HeaderThatDoesNotReadBackIsRotated) {
  // Truncation below the 128-byte header, zeroed bytes 29 and 30, a flipped byte 12 and a changed
  // byte 9.
  const std::vector<std::function<void(std::vector<BYTE>&)>> damages = {
      [](std::vector<BYTE>& b) { b.resize(100); },
      [](std::vector<BYTE>& b) { b[29] = b[30] = 0; },  // key number 0
      [](std::vector<BYTE>& b) { b[12] ^= 1; },         // identity
      [](std::vector<BYTE>& b) { b[9] = '1'; },         // magic
  };
  ASSERT_EQ(Check().result, 1);
  const auto good = logtest::ReadBytes(LogPath());
  const auto key = logtest::ReadBytes(KeyPath());
  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(i);
    auto bytes = good;
    damages[i](bytes);
    logtest::WriteBytes(LogPath(), bytes);
    // Restored on each round because the second half of the loop removes it.
    logtest::WriteBytes(KeyPath(), key);
    Decision d = Check();
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.rotate);
    EXPECT_FALSE(d.newFile);

    // Without a key file, rotation is not asked for, the check fails with ERROR_FILE_NOT_FOUND,
    // and the damaged log is left unchanged.
    std::filesystem::remove(KeyPath());
    d = Check();
    EXPECT_EQ(d.result, 0);
    EXPECT_FALSE(d.rotate);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(logtest::ReadBytes(LogPath()), bytes);
  }
}

// No header can be written without a key file: newFile is set, yet the result is 0.
TEST_F(LogFormatTest, NewFileWithoutKeyFileFails) {
  std::filesystem::remove(KeyPath());
  const Decision d = Check();
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.newFile);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LogFormatTest, EachHeaderGetsAFreshSessionKey) {
  LogKeyRecord record{};
  ASSERT_EQ(LogReadKeyFile(record), 1);
  LogFileHeader first{}, second{};
  LogSessionKey firstKey{}, secondKey{};
  // Two headers built from one record get different session keys; unwrapping the first header's
  // stored copy with the key file key gives the key returned beside it.
  ASSERT_EQ(BuildLogHeader(first, firstKey, record), 1);
  ASSERT_EQ(BuildLogHeader(second, secondKey, record), 1);
  EXPECT_NE(firstKey, secondKey);
  EXPECT_NE(first.sessionKey, second.sessionKey);
  XteaCrypt(kKeyFileKey.data(), first.sessionKey.data(), 32, 0);
  EXPECT_EQ(first.sessionKey, firstKey);
}

TEST(LogRecordTest, PayloadSizeByCipherType) {
  // Types 8, 9 and 12 give a 63-byte payload, one byte less than the 64-byte record; every other
  // type listed gives result 0 and a payload of 0.
  for (int type : {8, 9, 12}) {
    int payload = -1;
    EXPECT_EQ(GetRecordPayloadSize(payload, type), 1);
    EXPECT_EQ(payload, 63);
  }
  for (int type : {0, 1, 10, 11, 13, -1}) {
    int payload = -1;
    EXPECT_EQ(GetRecordPayloadSize(payload, type), 0);
    EXPECT_EQ(payload, 0);
  }
}

TEST(LogRecordTest, RecordIsAes256EcbOfThePayloadAndThePadByte) {
  LogSessionKey key{};
  // Key bytes run from 200 down to 169; the 70-byte text is longer than one payload, so only 63
  // bytes are consumed and the caller advances by that count.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(200 - i);
  std::vector<BYTE> text(70);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<BYTE>('A' + i % 26);
  const std::vector<BYTE> original = text;

  std::array<BYTE, 64> record{};
  int consumed = -1;
  ASSERT_EQ(EncryptLogRecord(record, key, text, kLogCipherAes256, consumed), 1);
  EXPECT_EQ(consumed, 63);
  EXPECT_EQ(text, original);

  const auto plain = logtest::AesEcb(key, record, false);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 63, text.begin()));
  // The 64th plaintext byte is the pad byte 0x01 that follows the 63-byte payload.
  EXPECT_EQ(plain[63], 0x01);
}

TEST(LogRecordTest, RefusedRecords) {
  LogSessionKey key{};
  std::array<BYTE, 64> record{};
  int consumed = -1;
  std::vector<BYTE> short_(62, 'x');
  // 62 bytes is one short of a payload, so the record is refused with 0 consumed.
  EXPECT_EQ(EncryptLogRecord(record, key, short_, kLogCipherAes256, consumed), 0);
  EXPECT_EQ(consumed, 0);
  std::vector<BYTE> text(63, 'x');
  // Blowfish, Seed and type 10 are refused even with a full payload, and consumed is reset to 0.
  for (int type : {kLogCipherBlowfish, kLogCipherSeed, 10}) {
    consumed = -1;
    EXPECT_EQ(EncryptLogRecord(record, key, text, type, consumed), 0) << type;
    EXPECT_EQ(consumed, 0);
  }
}

}  // namespace

/*
 * Turns key files and enciphered logs into text for a LogVisitor, and builds key files. A key
 * file's 16-byte key is wrapped with XteaCrypt direction 1 by MakeKeyFile and unwrapped with
 * direction 0 by ParseKeyFile. ParseLog, which takes bytes in memory, and ReadLog, which reads
 * from disk, both check the header with AcceptHeader and then pass whole 64-byte records to a
 * LogDecoder. The decoder owns a RecordChecker and a LineAssembler: the checker's
 * GoodRecord/BadRecord callbacks give payloads to the visitor and text to the assembler, which
 * calls visitor.Line. Collector is a visitor that gathers all of this into a LogContents.
 */
#include "tools/logread/log_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/error/error_text.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/random/random.h"
#include "platform/text/text.h"
#include "tools/logread/line_assembler.h"
#include "tools/logread/record_checker.h"

namespace logread {
namespace {

// A log may be read while the program writes and rotates it: the reader lets both happen.
constexpr DWORD kReaderShare =
    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE;
// Records read at a time.
constexpr std::size_t kChunkRecords = 1024;

// The file is returned even when opening fails, with `error` set; callers must test it before
// using it.
platform::File OpenForReading(const std::string& path, std::string& error) {
  platform::File file = platform::File::Open(platform::FromNativePath(path), platform::GENERIC_READ,
                                             kReaderShare, platform::OPEN_EXISTING);
  if (!file) error = "cannot open: " + platform::FileErrorText(path, GetLastError());
  return file;
}

// Reads until `into` is full or the file ends; the count read, or nullopt with `error` set.
std::optional<std::size_t> ReadUpTo(platform::File& file, std::span<BYTE> into,
                                    std::string& error) {
  std::size_t read = 0;
  // A count below into.size() means the file ended; ReadLog and both header reads depend on this.
  if (!file.ReadFull(into, &read)) {
    error = "cannot read: " + platform::ErrorText(GetLastError());
    return std::nullopt;
  }
  return read;
}

// The header's checks against the key file; false with `error` set.
bool CheckHeader(const LogFileHeader& header, const KeyFile& key, std::string& error) {
  // The checks run in this order, and the first one that fails sets `error`.
  if (header.magic != kLogHeaderMagic) {
    error = "not a log file (wrong magic)";
    return false;
  }
  if (header.identity != key.identity) {
    error = "log file belongs to another identity than the key file";
    return false;
  }
  if (LogKeyNumber(header.keyNumber) != key.keyNumber) {
    error = "log file was written under key number " +
            std::to_string(LogKeyNumber(header.keyNumber)) + ", the key file holds " +
            std::to_string(key.keyNumber);
    return false;
  }
  if (header.cipherType != kLogCipherAes256) {
    error = "log file has cipher type " + std::to_string(header.cipherType) +
            ", which carries no records";
    return false;
  }
  return true;
}

// The header from the first bytes of a log (as many as there are, up to its size), checked
// against the key file; false with `error` set.
bool AcceptHeader(std::span<const BYTE> first, const KeyFile& key, LogFileHeader& header,
                  std::string& error) {
  if (first.size() < sizeof(header)) {
    error = "log file is shorter than its 128-byte header";
    return false;
  }
  // Copying into a LogFileHeader means the byte span needs no alignment; any bytes after the
  // header are ignored here.
  std::memcpy(&header, first.data(), sizeof(header));
  return CheckHeader(header, key, error);
}

// The records after a checked header, through the checker and the line assembler to the visitor.
class LogDecoder : private RecordReceiver {
 public:
  // Members are built in declaration order, so lines_ exists before checker_, which receives *this
  // and calls back into lines_. checker_ is also destroyed first.
  LogDecoder(const LogFileHeader& header, const KeyFile& key, LogVisitor& visitor)
      : visitor_(visitor),
        lines_([&visitor](std::string_view line) { visitor.Line(line); }),
        checker_(UnwrapSessionKey(header, key), *this) {
    summary_.identity = header.identity;
    summary_.cipherType = header.cipherType;
    summary_.keyNumber = LogKeyNumber(header.keyNumber);
    summary_.counter = LogHeaderCounter(header);
  }

  // Whole records, a multiple of 64 bytes.
  void Records(std::span<const BYTE> bytes) {
    // Only whole records are taken: 130 bytes give records at offsets 0 and 64, and the last 2
    // bytes are left for the caller to report through Finish.
    for (std::size_t offset = 0; offset + kLogRecordSize <= bytes.size();
         offset += kLogRecordSize) {
      // Add takes a fixed-extent span, hence first<kLogRecordSize>().
      checker_.Add(bytes.subspan(offset).first<kLogRecordSize>());
      // Counts good and bad records alike, as LogSummary::records says.
      ++summary_.records;
    }
  }

  LogSummary Finish(std::size_t trailingBytes) {
    // The checker goes first so that a record it still holds reaches lines_ before Break ends the
    // last line.
    checker_.Finish();
    lines_.Break();
    summary_.trailingBytes = trailingBytes;
    return summary_;
  }

 private:
  static LogSessionKey UnwrapSessionKey(const LogFileHeader& header, const KeyFile& key) {
    // The header carries the session key wrapped under the key file's key; direction 0 unwraps it,
    // as in ParseKeyFile.
    LogSessionKey sessionKey = header.sessionKey;
    XteaCrypt(key.key.data(), sessionKey.data(), static_cast<int>(sessionKey.size()), 0);
    return sessionKey;
  }

  void GoodRecord(std::size_t, std::span<const BYTE> payload, std::string_view text) override {
    visitor_.GoodRecord(payload);
    lines_.Append(text);
  }
  // Break comes before the visitor hears of the bad record, so the text in front of it is
  // delivered first and events keep file order.
  void BadRecord(std::size_t index) override {
    ++summary_.badRecordCount;
    lines_.Break();
    visitor_.BadRecord(index);
  }

  LogVisitor& visitor_;
  LogSummary summary_;
  LineAssembler lines_;
  RecordChecker checker_;
};

// Keeps what the reader finds.
class Collector : public LogVisitor {
 public:
  void Line(std::string_view line) override { contents.lines.emplace_back(line); }
  void BadRecord(std::size_t index) override { contents.badRecords.push_back(index); }
  void GoodRecord(std::span<const BYTE> payload) override {
    contents.payload.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  }
  // When reading failed, whatever was collected is dropped. Otherwise the summary is copied into
  // the LogSummary base and the contents are moved out, so Result is meant for one call.
  std::optional<LogContents> Result(const std::optional<LogSummary>& summary) {
    if (!summary) return std::nullopt;
    static_cast<LogSummary&>(contents) = *summary;
    return std::move(contents);
  }

  LogContents contents;
};

// -1 marks a character that is not a hexadecimal digit; upper and lower case are both accepted.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<BYTE, 44> MakeKeyFile(const LogIdentity& identity, int cipherType, WORD keyNumber,
                                 const std::array<BYTE, 16>& plainKey, const XteaKey& wrapKey) {
  // `{}` zeroes every field that is not set below.
  LogKeyRecord record{};
  record.magic = kLogKeyMagic;
  record.identity = identity;
  record.cipherType = static_cast<BYTE>(cipherType);
  SetLogKeyNumber(record.keyNumber, keyNumber);
  record.key = plainKey;
  XteaCrypt(wrapKey.data(), record.key.data(), static_cast<int>(record.key.size()), 1);
  // The check byte is taken over the record with its key already wrapped; ParseKeyFile tests it
  // before unwrapping, so both sides see the same bytes.
  record.check = LogKeyCheckByte(record);
  std::array<BYTE, 44> bytes{};
  std::memcpy(bytes.data(), &record, sizeof(record));
  return bytes;
}

std::optional<KeyFile> ParseKeyFile(std::span<const BYTE> bytes, const XteaKey& wrapKey,
                                    std::string& error) {
  LogKeyRecord record{};
  // Extra bytes after the first 44 are ignored.
  if (bytes.size() < sizeof(record)) {
    error = "key file is shorter than 44 bytes";
    return std::nullopt;
  }
  std::memcpy(&record, bytes.data(), sizeof(record));
  if (record.magic != kLogKeyMagic) {
    error = "not a key file (wrong magic)";
    return std::nullopt;
  }
  if (LogKeyNumber(record.keyNumber) == 0) {
    error = "key file has key number 0";
    return std::nullopt;
  }
  // A wrong wrapKey goes unnoticed here, because the check is made on the wrapped key; it shows up
  // later as a header whose records do not decipher.
  if (record.check != LogKeyCheckByte(record)) {
    error = "key file is damaged (check byte)";
    return std::nullopt;
  }
  KeyFile key;
  key.identity = record.identity;
  key.cipherType = LogKeyCipherType(record);
  key.keyNumber = LogKeyNumber(record.keyNumber);
  key.key = record.key;
  XteaCrypt(wrapKey.data(), key.key.data(), static_cast<int>(key.key.size()), 0);
  return key;
}

std::optional<KeyFile> ReadKeyFile(const std::string& path, const XteaKey& wrapKey,
                                   std::string& error) {
  platform::File file = OpenForReading(path, error);
  if (!file) return std::nullopt;
  // The buffer has the record's size, so a larger file is read no further; a shorter file gives a
  // short count, which ParseKeyFile rejects.
  std::array<BYTE, sizeof(LogKeyRecord)> bytes{};
  const auto read = ReadUpTo(file, bytes, error);
  if (!read) return std::nullopt;
  auto key = ParseKeyFile(std::span(bytes).first(*read), wrapKey, error);
  // Wipes the copy that still holds the wrapped key; the unwrapped key lives on in the returned
  // KeyFile.
  platform::SecureZeroMemory(bytes);
  return key;
}

std::optional<LogSummary> ParseLog(std::span<const BYTE> bytes, const KeyFile& key,
                                   LogVisitor& visitor, std::string& error) {
  LogFileHeader header{};
  if (!AcceptHeader(bytes, key, header, error)) return std::nullopt;
  LogDecoder decoder(header, key, visitor);
  const auto records = bytes.subspan(sizeof(header));
  decoder.Records(records);
  // For example, 200 bytes after the header are 3 records plus 8 trailing bytes.
  return decoder.Finish(records.size() % kLogRecordSize);
}

std::optional<LogSummary> ReadLog(const std::string& path, const KeyFile& key,
                                  LogVisitor& visitor, std::string& error) {
  platform::File file = OpenForReading(path, error);
  if (!file) return std::nullopt;
  // A file shorter than the header gives a short read, and AcceptHeader rejects it.
  std::array<BYTE, sizeof(LogFileHeader)> first{};
  const auto firstRead = ReadUpTo(file, first, error);
  if (!firstRead) return std::nullopt;
  LogFileHeader header{};
  if (!AcceptHeader(std::span(first).first(*firstRead), key, header, error)) return std::nullopt;
  LogDecoder decoder(header, key, visitor);
  // 1024 records of 64 bytes make a 65536-byte buffer, which bounds memory whatever the log's
  // size.
  std::vector<BYTE> chunk(kChunkRecords * kLogRecordSize);
  std::size_t kept = 0;  // bytes of a record that the last read cut
  for (;;) {
    // New bytes land after the kept part of a cut record. For example, if 100 bytes come in with
    // kept 0, then filled is 100 and whole is 64; the 36 leftover bytes move to the front, and
    // since 100 < 65536 the loop ends with Finish(36).
    const auto read = ReadUpTo(file, std::span(chunk).subspan(kept), error);
    if (!read) return std::nullopt;
    const std::size_t filled = kept + *read;
    const std::size_t whole = filled - filled % kLogRecordSize;
    decoder.Records(std::span(chunk).first(whole));
    // The destination starts before the source range, so std::copy is valid even though the ranges
    // overlap.
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(filled), chunk.begin());
    kept = filled - whole;
    // A short read is the end of the file.
    if (filled < chunk.size()) break;
  }
  // After the last short read, kept is the count of bytes after the last whole record.
  return decoder.Finish(kept);
}

std::optional<LogContents> ParseLog(std::span<const BYTE> bytes, const KeyFile& key,
                                    std::string& error) {
  Collector collector;
  return collector.Result(ParseLog(bytes, key, collector, error));
}

std::optional<LogContents> ReadLog(const std::string& path, const KeyFile& key,
                                   std::string& error) {
  Collector collector;
  return collector.Result(ReadLog(path, key, collector, error));
}

std::vector<std::string> SplitLines(std::string_view payload) {
  std::vector<std::string> lines;
  // The assembler drops the zero padding; Break then emits the final line, which has no "\r\n".
  // For example, "ab\r\ncd\0\0" gives "ab" and "cd".
  LineAssembler assembler([&lines](std::string_view line) { lines.emplace_back(line); });
  assembler.Append(payload);
  assembler.Break();
  return lines;
}

std::optional<std::array<BYTE, 16>> ParseHex16(const std::string& text) {
  // Exactly 32 digits are needed: no prefix, no spaces.
  if (text.size() != 32) return std::nullopt;
  std::array<BYTE, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The high nibble comes first, so "5e" becomes 0x5E.
    out[i] = static_cast<BYTE>(high << 4 | low);
  }
  return out;
}

}  // namespace logread

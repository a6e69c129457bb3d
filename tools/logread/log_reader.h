// Reads the enciphered debug log: unwraps the key file, checks the log header against it,
// deciphers and checks the records and gives back the text lines. Also makes key files.
// A log is read record by record, so reading takes the same small memory whatever its size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/LogFileFormat.h"
#include "Common/XteaCrypt.h"

namespace logread {

struct KeyFile {
  LogIdentity identity{};
  int cipherType = 0;
  WORD keyNumber = 0;
  std::array<BYTE, 16> key{};  // unwrapped
};

// What the reader finds in a log, in file order.
class LogVisitor {
 public:
  virtual ~LogVisitor() = default;
  // A line, without its "\r\n".
  virtual void Line(std::string_view line) = 0;
  // A record that does not decipher (another key, or damage), numbered from 0 after the header.
  // Its text is missing; a line it cuts shows as its pieces on either side.
  virtual void BadRecord(std::size_t index) = 0;
  // The deciphered payload of a good record (its 63 bytes, zero padding included).
  virtual void GoodRecord(std::span<const BYTE> /*payload*/) {}
};

struct LogSummary {
  LogIdentity identity{};
  int cipherType = 0;
  WORD keyNumber = 0;
  DWORD counter = 0;
  // Whole records after the header, good and bad.
  std::size_t records = 0;
  std::size_t badRecordCount = 0;
  // Bytes after the last whole record: a record whose write was cut short.
  std::size_t trailingBytes = 0;

  bool Complete() const { return badRecordCount == 0 && trailingBytes == 0; }
};

// Everything the reader finds in a log, kept in memory (for tests and small logs).
struct LogContents : LogSummary {
  std::vector<std::size_t> badRecords;
  // The deciphered payload of every good record, in file order (lines with their zero padding).
  std::string payload;
  std::vector<std::string> lines;
};

// Where record `index` starts in the file.
constexpr std::size_t RecordOffset(std::size_t index) {
  return sizeof(LogFileHeader) + index * kLogRecordSize;
}

// The 44 bytes of a valid key file for the given values; the key is wrapped under `wrapKey`.
std::array<BYTE, 44> MakeKeyFile(const LogIdentity& identity, int cipherType, WORD keyNumber,
                                 const std::array<BYTE, 16>& plainKey, const XteaKey& wrapKey);

// Parses and checks a key file's bytes (the first 44; the writer reads no more). nullopt with
// `error` set when it is not valid.
std::optional<KeyFile> ParseKeyFile(std::span<const BYTE> bytes, const XteaKey& wrapKey,
                                    std::string& error);
// Reads no more than the key file's 44 bytes, whatever the file's size.
std::optional<KeyFile> ReadKeyFile(const std::string& path, const XteaKey& wrapKey,
                                   std::string& error);

// Deciphers a log with the key file and tells the visitor what it finds. nullopt with `error`
// set when the header does not belong to the key, or when the file cannot be read (then the
// visitor may have heard of the records before the failure). A record that does not decipher,
// or a last record cut short, loses only its own text: the rest is read, and the summary counts
// it (see Complete()).
std::optional<LogSummary> ParseLog(std::span<const BYTE> bytes, const KeyFile& key,
                                   LogVisitor& visitor, std::string& error);
std::optional<LogSummary> ReadLog(const std::string& path, const KeyFile& key,
                                  LogVisitor& visitor, std::string& error);
// The same, keeping what they find.
std::optional<LogContents> ParseLog(std::span<const BYTE> bytes, const KeyFile& key,
                                    std::string& error);
std::optional<LogContents> ReadLog(const std::string& path, const KeyFile& key,
                                   std::string& error);

// Splits deciphered payload into lines: drops the zero padding and cuts at "\r\n".
std::vector<std::string> SplitLines(std::string_view payload);

// "5e1c..." (32 hex digits) to 16 bytes.
std::optional<std::array<BYTE, 16>> ParseHex16(const std::string& text);

}  // namespace logread

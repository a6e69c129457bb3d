// Reads the enciphered debug log: unwraps the key file, checks the log header against it,
// deciphers the records and gives back the text lines. Also makes key files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

struct LogContents {
  LogIdentity identity{};
  int cipherType = 0;
  WORD keyNumber = 0;
  DWORD counter = 0;
  // Whole records after the header, good and bad.
  std::size_t records = 0;
  // Records that do not decipher (another key, or damage), numbered from 0 after the header.
  // Their text is missing; a line they cut shows as its pieces on either side.
  std::vector<std::size_t> badRecords;
  // Bytes after the last whole record: a record whose write was cut short.
  std::size_t trailingBytes = 0;
  // The deciphered payload of every good record, in file order (lines with their zero padding).
  std::string payload;
  // The lines, each without its "\r\n".
  std::vector<std::string> lines;

  bool Complete() const { return badRecords.empty() && trailingBytes == 0; }
};

// Where record `index` starts in the file.
constexpr std::size_t RecordOffset(std::size_t index) {
  return sizeof(LogFileHeader) + index * kLogRecordSize;
}

// The 44 bytes of a valid key file for the given values; the key is wrapped under `wrapKey`.
std::array<BYTE, 44> MakeKeyFile(const LogIdentity& identity, int cipherType, WORD keyNumber,
                                 const std::array<BYTE, 16>& plainKey, const XteaKey& wrapKey);

// Parses and checks a key file's bytes. nullopt with `error` set when it is not valid.
std::optional<KeyFile> ParseKeyFile(const std::vector<BYTE>& bytes, const XteaKey& wrapKey,
                                    std::string& error);
std::optional<KeyFile> ReadKeyFile(const std::string& path, const XteaKey& wrapKey,
                                   std::string& error);

// Deciphers a log file's bytes with the key file. nullopt with `error` set when the header does
// not belong to the key. A record that does not decipher, or a last record cut short, loses only
// its own text: the rest is read, and the contents name it (see Complete()).
std::optional<LogContents> ParseLog(const std::vector<BYTE>& bytes, const KeyFile& key,
                                    std::string& error);
std::optional<LogContents> ReadLog(const std::string& path, const KeyFile& key,
                                   std::string& error);

// Splits deciphered payload into lines: drops the zero padding and cuts at "\r\n".
std::vector<std::string> SplitLines(std::string_view payload);

// "5e1c..." (32 hex digits) to 16 bytes.
std::optional<std::array<BYTE, 16>> ParseHex16(const std::string& text);

}  // namespace logread

#include "tools/logread/log_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cipher/aes.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace logread {
namespace {

// A log may be read while the program writes and rotates it: the reader lets both happen.
constexpr DWORD kReaderShare =
    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE;
// A log stays near its size limit, which is a 32-bit number.
constexpr std::size_t kLargestFile = std::size_t{1} << 33;

bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes, std::string& error) {
  if (!platform::ReadWholeFile(platform::FromUtf8(path), kReaderShare, bytes, kLargestFile)) {
    error = "cannot open " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

// AES-256 in ECB mode over the four 16-byte blocks of one record.
bool DecipherRecord(const LogSessionKey& key, const BYTE* in, BYTE* out) {
  AesContext context{};
  if (AesSetKey(&context, key.data(), static_cast<int>(key.size()), AES_DIRECTION_DECRYPT) != 1) {
    return false;
  }
  AesEcbDecrypt(&context, out, in, kLogRecordSize);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<BYTE, 44> MakeKeyFile(const LogIdentity& identity, int cipherType, WORD keyNumber,
                                 const std::array<BYTE, 16>& plainKey, const XteaKey& wrapKey) {
  LogKeyRecord record{};
  record.magic = kLogKeyMagic;
  record.identity = identity;
  record.cipherType = static_cast<BYTE>(cipherType);
  SetLogKeyNumber(record.keyNumber, keyNumber);
  record.key = plainKey;
  XteaCrypt(wrapKey.data(), record.key.data(), static_cast<int>(record.key.size()), 1);
  record.check = LogKeyCheckByte(record);
  std::array<BYTE, 44> bytes{};
  std::memcpy(bytes.data(), &record, sizeof(record));
  return bytes;
}

std::optional<KeyFile> ParseKeyFile(const std::vector<BYTE>& bytes, const XteaKey& wrapKey,
                                    std::string& error) {
  LogKeyRecord record{};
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
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, bytes, error)) return std::nullopt;
  return ParseKeyFile(bytes, wrapKey, error);
}

std::optional<LogContents> ParseLog(const std::vector<BYTE>& bytes, const KeyFile& key,
                                    std::string& error) {
  LogFileHeader header{};
  if (bytes.size() < sizeof(header)) {
    error = "log file is shorter than its 128-byte header";
    return std::nullopt;
  }
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (header.magic != kLogHeaderMagic) {
    error = "not a log file (wrong magic)";
    return std::nullopt;
  }
  if (header.identity != key.identity) {
    error = "log file belongs to another identity than the key file";
    return std::nullopt;
  }
  if (LogKeyNumber(header.keyNumber) != key.keyNumber) {
    error = "log file was written under key number " +
            std::to_string(LogKeyNumber(header.keyNumber)) + ", the key file holds " +
            std::to_string(key.keyNumber);
    return std::nullopt;
  }
  if (header.cipherType != kLogCipherAes256) {
    error = "log file has cipher type " + std::to_string(header.cipherType) +
            ", which carries no records";
    return std::nullopt;
  }
  const std::size_t body = bytes.size() - sizeof(header);
  LogContents contents;
  contents.identity = header.identity;
  contents.cipherType = header.cipherType;
  contents.keyNumber = LogKeyNumber(header.keyNumber);
  contents.counter = LogHeaderCounter(header);
  contents.records = body / kLogRecordSize;
  contents.trailingBytes = body % kLogRecordSize;

  LogSessionKey sessionKey = header.sessionKey;
  XteaCrypt(key.key.data(), sessionKey.data(), static_cast<int>(sessionKey.size()), 0);
  // Records carry no line boundaries: a bad record ends the text before it and starts anew
  // after it, so that no line joins text from both sides.
  std::size_t stretch = 0;  // where the payload of the good records since the last bad one starts
  const auto endStretch = [&] {
    for (std::string& line : SplitLines(std::string_view(contents.payload).substr(stretch)))
      contents.lines.push_back(std::move(line));
    stretch = contents.payload.size();
  };
  std::array<BYTE, kLogRecordSize> plain{};
  for (std::size_t i = 0; i < contents.records; ++i) {
    if (!DecipherRecord(sessionKey, bytes.data() + RecordOffset(i), plain.data()) ||
        plain[kLogRecordPayload] != kLogRecordPad) {
      contents.badRecords.push_back(i);
      endStretch();
      continue;
    }
    const std::string_view text(reinterpret_cast<const char*>(plain.data()), kLogRecordPayload);
    contents.payload.append(text);
  }
  endStretch();
  return contents;
}

std::optional<LogContents> ReadLog(const std::string& path, const KeyFile& key,
                                   std::string& error) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, bytes, error)) return std::nullopt;
  return ParseLog(bytes, key, error);
}

std::vector<std::string> SplitLines(std::string_view payload) {
  std::string text;
  std::copy_if(payload.begin(), payload.end(), std::back_inserter(text),
               [](char c) { return c != '\0'; });
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<std::array<BYTE, 16>> ParseHex16(const std::string& text) {
  if (text.size() != 32) return std::nullopt;
  std::array<BYTE, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<BYTE>(high << 4 | low);
  }
  return out;
}

}  // namespace logread

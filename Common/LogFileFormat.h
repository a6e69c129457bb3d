// The enciphered log file: its key file, its 128-byte header, the decision taken each time the
// file is opened, and the 64-byte records. Three keys are layered: the default XTEA key wraps the
// key-file key, the key-file key wraps the per-file session key in the header, and the session
// key enciphers the records with AES-256 in ECB mode.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "Common/LogFileState.h"
#include "platform/files/files.h"
#include "platform/types/win_types.h"

// Cipher-type values: the cipher library's algorithm ids. Only AES-256 produces records.
inline constexpr int kLogCipherBlowfish = 8;
inline constexpr int kLogCipherSeed = 9;
inline constexpr int kLogCipherAes256 = 12;

inline constexpr int kLogRecordSize = 64;
inline constexpr int kLogRecordPayload = 63;
inline constexpr BYTE kLogRecordPad = 0x01;  // the count of pad bytes, 64 - 63

inline constexpr std::array<BYTE, 7> kLogKeyMagic = {'s', 'l', 'p', 'k', ' ', 'a', '0'};
inline constexpr std::array<BYTE, 10> kLogHeaderMagic = {'K', 'V', 'R', 'F', 'I',
                                                         'L', 'E', '1', '.', '0'};
inline constexpr BYTE kLogKeyCheckMask = 0xF4;

// The key file: 44 bytes, made outside the program and only read here.
struct LogKeyRecord {
  std::array<BYTE, 7> magic;
  BYTE unused;
  LogIdentity identity;
  BYTE cipherType;                // read as a signed 8-bit value
  std::array<BYTE, 2> keyNumber;  // little-endian, not 0
  std::array<BYTE, 16> key;       // wrapped under the default XTEA key
  BYTE check;                     // sum of bytes 9..42, modulo 256, XOR 0xF4
};
static_assert(sizeof(LogKeyRecord) == 44);

// The log file's first 128 bytes. Packed: the key number and the counter are unaligned.
struct LogFileHeader {
  std::array<BYTE, 10> magic;
  BYTE version;  // 1
  BYTE flags;    // 0
  LogIdentity identity;
  BYTE cipherType;
  std::array<BYTE, 2> keyNumber;  // little-endian
  std::array<BYTE, 4> counter;    // little-endian
  std::array<BYTE, 32> sessionKey;  // wrapped under the key-file key
  std::array<BYTE, 61> zero;
};
static_assert(sizeof(LogFileHeader) == 128);

WORD LogKeyNumber(const std::array<BYTE, 2>& field);
void SetLogKeyNumber(std::array<BYTE, 2>& field, WORD value);
DWORD LogHeaderCounter(const LogFileHeader& header);
int LogKeyCipherType(const LogKeyRecord& record);
// The check byte of a key record as stored.
BYTE LogKeyCheckByte(const LogKeyRecord& record);

// Fills 32 bytes from the system's random source. 1, or 0 when the buffer is missing or the
// random source failed.
int GenerateSessionKey(BYTE* out);

// Reads and checks the key file of the state and unwraps its key in place. 1, or 0 with the
// thread's last error telling why (the open's error, or 13 for a file that fails the check).
int LogReadKeyFile(LogKeyRecord& out);
// 1 when the record is valid for the state's identity.
int LogCheckKeyFile(const LogKeyRecord& record);
// A new header for the key record (key unwrapped) with a fresh session key, returned in plain.
// 1, or 0 with last error 1 and the key output zeroed.
int BuildLogHeader(LogFileHeader& out, LogSessionKey& sessionKey, const LogKeyRecord& record);
int WriteLogHeader(platform::File& file, const LogFileHeader& header);
// Reads the header at offset 0 and checks its length, key number, identity and magic. 1, or 0.
int ReadLogHeader(platform::File& file, LogFileHeader& out);
// The decision taken on every open: 1 when the file can be written; otherwise 0, and `rotate`
// says whether the caller must rotate the file and open it again: one too large, or one whose
// header belongs to another key or does not read back (as long as the key file can be read).
// `newFile` says whether a new header was just written.
int LogCheckHeader(platform::File& file, bool& rotate, bool& newFile);

// 63 for the cipher types 8, 9 and 12 with result 1; 0 and result 0 for any other type.
int GetRecordPayloadSize(int& payload, int cipherType);
// Enciphers the next record from `text`: 1 with 63 consumed, or 0 with 0 consumed (fewer than 63
// bytes left, an unknown type, or a type without a record cipher). The text is not changed.
int EncryptLogRecord(std::span<BYTE, kLogRecordSize> record, const LogSessionKey& sessionKey,
                     std::span<const BYTE> text, int cipherType, int& consumed);

#include "Common/LogFileFormat.h"

#include <algorithm>
#include <cstring>

#include "cipher/aes.h"
#include "platform/error/last_error.h"
#include "platform/random/random.h"

namespace {

bool IsSetUp(const LogFileState& state) { return state.enabled.load() != 0; }

// AES-256 in ECB mode over the four 16-byte blocks of one record.
bool EncipherLogBlock(std::span<BYTE, kLogRecordSize> record, const LogSessionKey& key,
                      const std::array<BYTE, kLogRecordSize>& plain) {
  AesContext context{};
  const bool ok = AesSetKey(&context, key.data(), static_cast<int>(key.size()),
                            AES_DIRECTION_ENCRYPT) == 1;
  if (ok) AesEcbEncrypt(&context, record.data(), plain.data(), plain.size());
  platform::SecureZeroMemory(std::span(reinterpret_cast<BYTE*>(&context), sizeof(context)));
  return ok;
}

// Moves a session key from under one wrapping key to under another.
void Rewrap(std::span<BYTE, 32> key, const BYTE* from, const BYTE* to) {
  XteaCrypt(from, key.data(), static_cast<int>(key.size()), 0);
  XteaCrypt(to, key.data(), static_cast<int>(key.size()), 1);
}

// A new or empty file: a fresh header, whose session key the state takes.
int StartNewFile(platform::File& file, LogFileState& state) {
  LogKeyRecord record{};
  LogFileHeader header{};
  LogSessionKey plain{};
  if (!LogReadKeyFile(record) || !BuildLogHeader(header, plain, record) ||
      !WriteLogHeader(file, header)) {
    platform::SecureZeroMemory(record.key);
    platform::SecureZeroMemory(plain);
    return 0;
  }
  state.cipherType = LogKeyCipherType(record);
  state.keyNumber = LogKeyNumber(record.keyNumber);
  state.sessionKey = plain;
  state.headerSessionKey = header.sessionKey;
  XteaCrypt(nullptr, state.sessionKey.data(), static_cast<int>(state.sessionKey.size()), 1);
  platform::SecureZeroMemory(record.key);
  platform::SecureZeroMemory(plain);
  return 1;
}

// A header other than the one whose key the state holds: adopt it with the key file's key.
// 1 when the header belongs to the key file's key, else 0 with `rotate` set.
int AdoptHeader(const LogFileHeader& header, LogFileState& state, bool& rotate) {
  LogKeyRecord record{};
  if (!LogReadKeyFile(record)) return 0;
  state.keyNumber = LogKeyNumber(record.keyNumber);
  state.cipherType = LogKeyCipherType(record);
  state.counter = LogHeaderCounter(header);
  state.headerSessionKey = header.sessionKey;
  state.sessionKey = header.sessionKey;
  Rewrap(state.sessionKey, record.key.data(), nullptr);
  platform::SecureZeroMemory(record.key);
  if (LogKeyNumber(header.keyNumber) == state.keyNumber) return 1;
  rotate = true;
  return 0;
}

enum class HeaderRead { kGood, kDamaged, kFailed };

// Reads the header at offset 0. kDamaged: it is short or fails its checks (key number, identity,
// magic); kFailed: the file could not be read, with the system's last error.
HeaderRead ReadHeader(platform::File& file, LogFileHeader& out) {
  out = LogFileHeader{};
  std::size_t read = 0;
  if (!file.Seek(0) ||
      !file.ReadFull(std::span(reinterpret_cast<BYTE*>(&out), sizeof(out)), &read)) {
    return HeaderRead::kFailed;
  }
  // A short header would put the records at the wrong offset.
  if (read < sizeof(out)) return HeaderRead::kDamaged;
  const LogFileState& state = GetLogFileState();
  return LogKeyNumber(out.keyNumber) != 0 && out.identity == state.identity &&
                 out.magic == kLogHeaderMagic
             ? HeaderRead::kGood
             : HeaderRead::kDamaged;
}

// A file whose header does not read back can take no line, and would lose every later one if it
// stayed: like a file of another key, it is rotated, once the key file for the new one is at hand.
int RotateDamagedFile(bool& rotate) {
  LogKeyRecord record{};
  if (!LogReadKeyFile(record)) return 0;
  platform::SecureZeroMemory(record.key);
  rotate = true;
  return 0;
}

}  // namespace

WORD LogKeyNumber(const std::array<BYTE, 2>& field) {
  return static_cast<WORD>(field[0] | field[1] << 8);
}

void SetLogKeyNumber(std::array<BYTE, 2>& field, WORD value) {
  field[0] = static_cast<BYTE>(value);
  field[1] = static_cast<BYTE>(value >> 8);
}

DWORD LogHeaderCounter(const LogFileHeader& header) {
  const auto& c = header.counter;
  return static_cast<DWORD>(c[0]) | static_cast<DWORD>(c[1]) << 8 |
         static_cast<DWORD>(c[2]) << 16 | static_cast<DWORD>(c[3]) << 24;
}

int LogKeyCipherType(const LogKeyRecord& record) {
  return static_cast<signed char>(record.cipherType);
}

BYTE LogKeyCheckByte(const LogKeyRecord& record) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&record);
  unsigned sum = 0;
  for (int i = 9; i <= 42; ++i) sum += bytes[i];
  return static_cast<BYTE>((sum & 0xFF) ^ kLogKeyCheckMask);
}

int GenerateSessionKey(BYTE* out) {
  if (out == nullptr) return 0;
  return platform::GenRandom(std::span<BYTE>(out, sizeof(LogSessionKey))) ? 1 : 0;
}

int LogReadKeyFile(LogKeyRecord& out) {
  out = LogKeyRecord{};
  LogFileState& state = GetLogFileState();
  if (!IsSetUp(state)) {
    SetLastError(ERROR_NOT_READY);
    return 0;
  }
  {
    platform::File file = platform::File::Open(state.keyFilePath, platform::GENERIC_READ, 0,
                                               platform::OPEN_EXISTING);
    if (!file) return 0;
    // A short file leaves zero bytes behind, which fail the check.
    if (!file.ReadFull(std::span(reinterpret_cast<BYTE*>(&out), sizeof(out)), nullptr)) return 0;
  }
  if (!LogCheckKeyFile(out)) {
    out = LogKeyRecord{};
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  XteaCrypt(nullptr, out.key.data(), static_cast<int>(out.key.size()), 0);
  return 1;
}

int LogCheckKeyFile(const LogKeyRecord& record) {
  const LogFileState& state = GetLogFileState();
  return LogKeyNumber(record.keyNumber) != 0 && record.identity == state.identity &&
                 record.magic == kLogKeyMagic && record.check == LogKeyCheckByte(record)
             ? 1
             : 0;
}

int BuildLogHeader(LogFileHeader& out, LogSessionKey& sessionKey, const LogKeyRecord& record) {
  out = LogFileHeader{};
  sessionKey.fill(0);
  out.magic = kLogHeaderMagic;
  out.version = 1;
  out.flags = 0;
  out.identity = record.identity;
  out.cipherType = record.cipherType;
  out.keyNumber = record.keyNumber;
  const DWORD counter = GetLogFileState().counter + 1;
  for (int i = 0; i < 4; ++i) out.counter[i] = static_cast<BYTE>(counter >> (8 * i));
  if (!GenerateSessionKey(sessionKey.data())) {
    out = LogFileHeader{};
    sessionKey.fill(0);
    SetLastError(ERROR_INVALID_FUNCTION);
    return 0;
  }
  out.sessionKey = sessionKey;
  XteaCrypt(record.key.data(), out.sessionKey.data(), static_cast<int>(out.sessionKey.size()), 1);
  return 1;
}

int WriteLogHeader(platform::File& file, const LogFileHeader& header) {
  return file.Seek(0) &&
                 file.Write(std::span(reinterpret_cast<const BYTE*>(&header), sizeof(header)))
             ? 1
             : 0;
}

int ReadLogHeader(platform::File& file, LogFileHeader& out) {
  return ReadHeader(file, out) == HeaderRead::kGood ? 1 : 0;
}

int LogCheckHeader(platform::File& file, bool& rotate, bool& newFile) {
  rotate = false;
  newFile = false;
  LogFileState& state = GetLogFileState();
  if (!file || !IsSetUp(state)) return 0;
  ULONGLONG size = 0;
  if (!file.GetSize(&size)) return 0;
  if (size > state.sizeLimit) {
    rotate = true;
    return 0;
  }
  if (size == 0) {
    newFile = true;
    return StartNewFile(file, state);
  }
  LogFileHeader header{};
  switch (ReadHeader(file, header)) {
    case HeaderRead::kFailed:
      return 0;
    case HeaderRead::kDamaged:
      return RotateDamagedFile(rotate);
    case HeaderRead::kGood:
      break;
  }
  // The key in memory serves only the header it came from: the same counter, key number and
  // cipher type can also head a file that another writer has started since.
  if (LogKeyNumber(header.keyNumber) == state.keyNumber && header.cipherType == state.cipherType &&
      LogHeaderCounter(header) == state.counter && header.sessionKey == state.headerSessionKey) {
    return 1;
  }
  return AdoptHeader(header, state, rotate);
}

int GetRecordPayloadSize(int& payload, int cipherType) {
  switch (cipherType) {
    case kLogCipherBlowfish:
    case kLogCipherSeed:
    case kLogCipherAes256:
      payload = kLogRecordPayload;
      return 1;
    default:
      payload = 0;
      return 0;
  }
}

int EncryptLogRecord(std::span<BYTE, kLogRecordSize> record, const LogSessionKey& sessionKey,
                     std::span<const BYTE> text, int cipherType, int& consumed) {
  consumed = 0;
  int payload = 0;
  if (!GetRecordPayloadSize(payload, cipherType) || text.size() < kLogRecordPayload) return 0;
  if (cipherType != kLogCipherAes256) return 0;
  std::array<BYTE, kLogRecordSize> plain{};
  std::copy_n(text.begin(), kLogRecordPayload, plain.begin());
  plain[kLogRecordPayload] = kLogRecordPad;
  const bool ok = EncipherLogBlock(record, sessionKey, plain);
  platform::SecureZeroMemory(plain);
  if (!ok) return 0;
  consumed = kLogRecordPayload;
  return 1;
}

// The program's configuration file: an INI text model whose file on disk is enciphered.
//
// File form (integers little-endian): form word 0xAAA00003, digest length D (32), cipher length
// C, the SHA-256 of the C cipher bytes, then the cipher bytes: SEED-ECB under the configuration
// key over the UTF-8 text with PKCS #7 padding. Bytes after 12 + D + C are ignored.
#pragma once

#include "Common/IniMgr.h"
#include "cipher/crypt_buf.h"
#include "platform/types/win_types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The forms a file can take; only the first is ever deciphered.
inline constexpr std::uint32_t INI_FORM_SHA256 = 0xAAA00003;
inline constexpr std::uint32_t INI_FORM_HAS160 = 0xAAA00001;
inline constexpr std::uint32_t INI_FORM_PLAIN_KEY = 0xAAA00000;
inline constexpr std::uint32_t INI_FORM_UNKNOWN = 0xAAA00002;

// The largest configuration file that is read or written; a larger one is refused unread, and
// no larger one is written. A configuration is a few kilobytes.
inline constexpr std::size_t kMaxIniFileSize = std::size_t{64} << 20;

class CCryptoIniMgrSeed : public CIniMgr {
 public:
  // TRUE when the file was read, verified, deciphered and given to the model; FALSE leaves the
  // model as it was. After a failed open the last error is the open's (2 for a missing file);
  // content that is refused gives 13.
  BOOL LoadFile(const std::wstring& path);
  // TRUE when the whole file was written. The file is replaced in one step or not at all;
  // missing folders are made and a read-only file is made writable first. A text whose file
  // would exceed kMaxIniFileSize is not written (last error 8).
  BOOL SaveFile(const std::wstring& path);

  // Classifies, verifies, deciphers and sets the model's text.
  BOOL LoadCipherBuffer(std::span<const BYTE> bytes);
  // Converts, enciphers, digests and writes.
  BOOL WriteCipherFile(const std::wstring& path);
};

// Why a file's bytes load or not, in more detail than the loader gives (it only says no): for the
// deployer's tool.
enum class IniFileProblem {
  kNone,               // loads, and its text is UTF-8
  kKeyText,            // the form 0xAAA00000: capital letters and digits only
  kHas160,             // the old form 0xAAA00001, which is not read
  kShorterThanHeader,
  kUnknownForm,        // the first word names no form
  kPastEnd,            // the header's lengths run past the end of the bytes
  kDigestMismatch,     // the digest is short or does not match the cipher text
  kNoCipherText,       // digest correct, cipher length 0
  kPartialBlock,       // digest correct, cipher length not a multiple of 16
  kBadPadding,         // deciphers to text under this key, but the padding is wrong
  kAnotherKey,         // deciphers to no text under this key
};
IniFileProblem DiagnoseIniFile(std::span<const BYTE> bytes);

// The form of a file's bytes (see the constants above).
std::uint32_t ClassifyIniFile(std::span<const BYTE> bytes);
// TRUE when the stored digest of a file in the given form matches its cipher bytes; FALSE also
// for a header or lengths that do not fit in the bytes or a digest shorter than the hash's.
BOOL VerifyCipherDigest(std::span<const BYTE> bytes, std::uint32_t form);

CryptBuf* EncryptIniText(const BYTE* plain, std::int32_t count);
// The bytes of a file of the current form (SHA-256) around cipher text: header, digest, cipher
// text. Empty when the digest could not be made.
std::vector<BYTE> IniFileBytes(std::span<const BYTE> cipher);
CryptBuf* DecryptIniText(const BYTE* cipher, std::int32_t count);
CryptBuf* Sha256Buffer(const BYTE* bytes, std::uint32_t count);
CryptBuf* Has160Buffer(const BYTE* bytes, std::uint32_t count);

// The key string, built anew for every call from the constants of the build setting.
std::wstring BuildIniKey();
double OctalDigitsToInt(int digits);
std::wstring XorUnmaskString(const std::wstring& text);

BOOL CreateDirectoryRecursive(const std::wstring& path);

#include "Common/CryptoIniMgrSeed.h"

#include "cipher/has160.h"
#include "cipher/seed.h"
#include "cipher/sha256.h"
#include "cipher/sym_crypt.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kSeedKeySize = 16;
constexpr std::size_t kSeedBlockSize = 16;
constexpr wchar_t kSeparator = L'/';

std::uint32_t ReadU32(std::span<const BYTE> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void AppendU32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

// Where digest and cipher text lie; nothing when the header's lengths leave the file.
struct Layout {
  std::span<const BYTE> digest;
  std::span<const BYTE> cipher;
};

std::optional<Layout> LayoutOf(std::span<const BYTE> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const std::uint64_t digest_length = ReadU32(bytes, 4);
  const std::uint64_t cipher_length = ReadU32(bytes, 8);
  if (kHeaderSize + digest_length + cipher_length > bytes.size()) return std::nullopt;
  return Layout{bytes.subspan(kHeaderSize, digest_length),
                bytes.subspan(kHeaderSize + digest_length, cipher_length)};
}

bool IsUpperAlphanumeric(BYTE b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); }

// The key string in the ANSI code page, as the cipher takes it.
std::string KeyBytes() { return platform::ToUtf8(BuildIniKey()); }

BOOL RefuseContent() {
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

}  // namespace

CryptBuf* Sha256Buffer(const BYTE* bytes, std::uint32_t count) {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest {};
  Sha256(bytes, count, digest.data());
  CryptStatus status = CRYPT_STATUS_OK;
  return CryptBufFromBytes(SHA256_DIGEST_SIZE, digest.data(), &status);
}

CryptBuf* Has160Buffer(const BYTE* bytes, std::uint32_t count) {
  Has160Context context {};
  Has160Init(&context);
  Has160Update(&context, bytes, count);
  std::array<std::uint8_t, HAS160_DIGEST_SIZE> digest {};
  Has160Final(&context, digest.data());
  CryptStatus status = CRYPT_STATUS_OK;
  return CryptBufFromBytes(HAS160_DIGEST_SIZE, digest.data(), &status);
}

CryptBuf* EncryptIniText(const BYTE* plain, std::int32_t count) {
  const std::string key_text = KeyBytes();
  CryptStatus status = CRYPT_STATUS_OK;
  CryptBuf* key = CryptBufFromKey(static_cast<std::int32_t>(key_text.size()), key_text.data(), &status);
  UniqueCryptBuf plain_buffer(CryptBufFromBytes(count, plain, &status));
  const std::array<std::uint8_t, kSeedBlockSize> zeros {};
  UniqueCryptBuf iv(CryptBufFromBytes(kSeedBlockSize, zeros.data(), &status));  // ECB ignores it
  CryptBuf* cipher = nullptr;
  if (key && plain_buffer && iv) cipher = SymEncrypt(key, iv.get(), plain_buffer.get(), &status);
  CryptBufFreeNoWipe(key);
  return cipher;
}

CryptBuf* DecryptIniText(const BYTE* cipher, std::int32_t count) {
  const std::string key_text = KeyBytes();
  CryptStatus status = CRYPT_STATUS_OK;
  CryptBuf* key = CryptBufFromKey(static_cast<std::int32_t>(key_text.size()), key_text.data(), &status);
  UniqueCryptBuf cipher_buffer(CryptBufFromBytes(count, cipher, &status));
  std::array<std::uint8_t, kSeedKeySize + 1> key_block {};
  if (key) {
    CryptCopyBytes(key_block.data(), key->data,
                   std::min<std::size_t>(static_cast<std::size_t>(key->len), kSeedKeySize));
  }
  SymContext context {};
  context.algorithm = SYM_ALG_SEED;
  context.mode = SYM_MODE_ECB;
  context.segment = SYM_FEEDBACK_SEGMENT;
  context.reserved = 0;
  context.key = key_block.data();
  context.keyLength = kSeedKeySize;
  CryptBuf* plain = nullptr;
  if (key && cipher_buffer && status == CRYPT_STATUS_OK) {
    plain = SymDecryptBuffer(&context, cipher_buffer.get(), SYM_MODE_ECB, &status);
  }
  explicit_bzero(key_block.data(), key_block.size());
  CryptBufFreeNoWipe(key);
  return plain;
}

std::vector<BYTE> IniFileBytes(std::span<const BYTE> cipher) {
  UniqueCryptBuf digest(Sha256Buffer(cipher.data(), static_cast<std::uint32_t>(cipher.size())));
  if (!digest) return {};
  std::vector<BYTE> file;
  file.reserve(kHeaderSize + SHA256_DIGEST_SIZE + cipher.size());
  AppendU32(file, INI_FORM_SHA256);
  AppendU32(file, SHA256_DIGEST_SIZE);
  AppendU32(file, static_cast<std::uint32_t>(cipher.size()));
  file.insert(file.end(), digest->data, digest->data + digest->len);
  file.insert(file.end(), cipher.begin(), cipher.end());
  return file;
}

BOOL VerifyCipherDigest(std::span<const BYTE> bytes, std::uint32_t form) {
  const auto layout = LayoutOf(bytes);
  if (!layout) return FALSE;
  const bool sha256 = form == INI_FORM_SHA256;
  const std::size_t size = sha256 ? SHA256_DIGEST_SIZE : HAS160_DIGEST_SIZE;
  if (layout->digest.size() < size) return FALSE;
  const auto count = static_cast<std::uint32_t>(layout->cipher.size());
  UniqueCryptBuf computed(sha256 ? Sha256Buffer(layout->cipher.data(), count)
                                 : Has160Buffer(layout->cipher.data(), count));
  if (!computed) return FALSE;
  return std::memcmp(computed->data, layout->digest.data(), size) == 0 ? TRUE : FALSE;
}

std::uint32_t ClassifyIniFile(std::span<const BYTE> bytes) {
  if (bytes.size() >= 16 && std::all_of(bytes.begin(), bytes.end(), IsUpperAlphanumeric)) {
    return INI_FORM_PLAIN_KEY;
  }
  if (bytes.size() >= kHeaderSize) {
    const std::uint32_t word = ReadU32(bytes, 0);
    if (word == INI_FORM_SHA256 && VerifyCipherDigest(bytes, INI_FORM_SHA256)) return INI_FORM_SHA256;
    if (word == INI_FORM_HAS160 && VerifyCipherDigest(bytes, INI_FORM_HAS160)) return INI_FORM_HAS160;
  }
  return INI_FORM_UNKNOWN;
}

namespace {

// Whole blocks of cipher text deciphered under this build's key, without the padding check.
std::vector<BYTE> DecipherBlocks(std::span<const BYTE> cipher) {
  std::string key_text = KeyBytes();
  std::array<std::uint8_t, kSeedKeySize> key {};
  std::copy_n(key_text.begin(), std::min(key_text.size(), key.size()), key.begin());
  explicit_bzero(key_text.data(), key_text.size());
  SeedRoundKeys round_keys {};
  SeedKeySchedule(key.data(), &round_keys);
  explicit_bzero(key.data(), key.size());
  std::vector<BYTE> plain(cipher.size());
  SeedEcbDecrypt(plain.data(), cipher.data(), cipher.size(), &round_keys);
  explicit_bzero(&round_keys, sizeof round_keys);
  return plain;
}

// What the cipher text of a file whose digest matches gives under this build's key. Text made
// under this key is UTF-8; under another key the blocks decipher to noise, which is not.
IniFileProblem DiagnoseCipherText(std::span<const BYTE> cipher) {
  if (cipher.empty()) return IniFileProblem::kNoCipherText;
  if (cipher.size() % kSeedBlockSize != 0) return IniFileProblem::kPartialBlock;
  std::vector<BYTE> plain = DecipherBlocks(cipher);
  const std::size_t pad = plain.back();
  const bool padded = pad >= 1 && pad <= kSeedBlockSize &&
                      std::all_of(plain.end() - static_cast<std::ptrdiff_t>(pad), plain.end(),
                                  [pad](BYTE b) { return b == pad; });
  std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (padded) {
    text.remove_suffix(pad);
    text = text.substr(0, text.find('\0'));  // as the loader cuts it
  } else {
    // Whatever stands in place of the padding is no text either.
    for (std::size_t i = 0; i < kSeedBlockSize && !text.empty() &&
                            static_cast<BYTE>(text.back()) <= kSeedBlockSize;
         ++i) {
      text.remove_suffix(1);
    }
  }
  const bool is_text = platform::IsUtf8(text);
  explicit_bzero(plain.data(), plain.size());
  if (!is_text) return IniFileProblem::kAnotherKey;
  return padded ? IniFileProblem::kNone : IniFileProblem::kBadPadding;
}

}  // namespace

IniFileProblem DiagnoseIniFile(std::span<const BYTE> bytes) {
  switch (ClassifyIniFile(bytes)) {
    case INI_FORM_PLAIN_KEY: return IniFileProblem::kKeyText;
    case INI_FORM_HAS160: return IniFileProblem::kHas160;
    case INI_FORM_SHA256: return DiagnoseCipherText(LayoutOf(bytes)->cipher);
    default: break;
  }
  if (bytes.size() < kHeaderSize) return IniFileProblem::kShorterThanHeader;
  const std::uint32_t form = ReadU32(bytes, 0);
  if (form != INI_FORM_SHA256 && form != INI_FORM_HAS160) return IniFileProblem::kUnknownForm;
  if (!LayoutOf(bytes)) return IniFileProblem::kPastEnd;
  return IniFileProblem::kDigestMismatch;
}

BOOL CCryptoIniMgrSeed::LoadCipherBuffer(std::span<const BYTE> bytes) {
  if (ClassifyIniFile(bytes) != INI_FORM_SHA256) return RefuseContent();
  const Layout layout = *LayoutOf(bytes);
  // SEED-ECB takes whole blocks only; an empty cipher text holds not even the padding.
  if (layout.cipher.empty() || layout.cipher.size() % kSeedBlockSize != 0) return RefuseContent();
  UniqueCryptBuf plain(DecryptIniText(layout.cipher.data(),
                                      static_cast<std::int32_t>(layout.cipher.size())));
  if (!plain) return RefuseContent();
  const auto* text = reinterpret_cast<const char*>(plain->data);
  const std::size_t length = strnlen(text, static_cast<std::size_t>(plain->len));
  SetText(platform::FromUtf8(std::string_view(text, length)));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CCryptoIniMgrSeed::LoadFile(const std::wstring& path) {
  platform::File file = platform::File::Open(path, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                             platform::OPEN_EXISTING);
  if (!file) return FALSE;
  ULONGLONG size = 0;
  if (!file.GetSize(&size)) return FALSE;
  if (size > kMaxIniFileSize) return RefuseContent();
  std::vector<BYTE> bytes(static_cast<std::size_t>(size) + 1, 0);
  std::size_t read = 0;
  if (!file.ReadFull(std::span<BYTE>(bytes).first(static_cast<std::size_t>(size)), &read)) {
    explicit_bzero(bytes.data(), bytes.size());
    return FALSE;
  }
  file.Close();
  const BOOL loaded = LoadCipherBuffer(std::span<const BYTE>(bytes).first(read));
  explicit_bzero(bytes.data(), bytes.size());
  return loaded;
}

BOOL CCryptoIniMgrSeed::WriteCipherFile(const std::wstring& path) {
  std::string plain = platform::ToUtf8(m_strText);
  UniqueCryptBuf cipher(EncryptIniText(reinterpret_cast<const BYTE*>(plain.data()),
                                       static_cast<std::int32_t>(plain.size())));
  explicit_bzero(plain.data(), plain.size());
  if (!cipher) return FALSE;
  const std::size_t file_size = kHeaderSize + SHA256_DIGEST_SIZE + static_cast<std::size_t>(cipher->len);
  // The loader would refuse it, and the file it replaces may still be good.
  if (file_size > kMaxIniFileSize) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const std::vector<BYTE> file = IniFileBytes({cipher->data, static_cast<std::size_t>(cipher->len)});
  if (file.empty()) return FALSE;
  return platform::ReplaceFileContents(path, file);
}

BOOL CCryptoIniMgrSeed::SaveFile(const std::wstring& path) {
  const auto slash = path.rfind(kSeparator);
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  if (!folder.empty() && !platform::PathExists(folder)) CreateDirectoryRecursive(folder);
  platform::SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
  return WriteCipherFile(path);
}

BOOL CreateDirectoryRecursive(const std::wstring& path) {
  if (platform::CreateDirectory(path)) return TRUE;
  const DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return FALSE;
  std::wstring parent = path.substr(0, MAX_PATH - 1);
  if (!parent.empty() && parent.back() == kSeparator) parent.pop_back();
  const auto slash = parent.rfind(kSeparator);
  if (slash == std::wstring::npos) return FALSE;
  parent.resize(slash);
  if (!CreateDirectoryRecursive(parent)) return FALSE;
  return platform::CreateDirectory(path);
}

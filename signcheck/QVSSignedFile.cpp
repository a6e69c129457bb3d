#include "signcheck/QVSSignedFile.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <filesystem>
#include <string_view>
#include <vector>

#include "Common/CabExtract.h"
#include "Common/StringHelpers.h"
#include "platform/text/text.h"
#include "signcheck/sigfile.h"
#include "signcheck/signature.h"

namespace {

constexpr wchar_t kHashFileSuffix[] = L".qzc";
constexpr std::size_t kHashPathCapacity = MAX_PATH;  // characters kept of the hash file's path
constexpr std::size_t kHashTypeChars = 5;
constexpr std::size_t kDigestTextChars = 256;
constexpr int kHexBufferSize = 256;
// What a digest file may hold: one short line ("N," and up to 256 digest characters), with room
// to spare.
constexpr std::size_t kHashFileMaxContent = 64 * 1024;

bool IsMakerName(std::wstring_view name) {
  return platform::EqualsIgnoringCase(name, kQvsSignerName) || platform::EqualsIgnoringCase(name, kQvsSignerNameCompact);
}

// A digest line "N,HEX" taken apart as "%5[^,],%s" does: at most five characters before the
// first comma, then the first run of non-blank characters after it.
struct HashLine {
  int hash_type = 0;
  std::wstring digest;
  bool digest_too_long = false;
};

HashLine ParseHashLine(std::wstring_view line) {
  HashLine parsed;
  std::size_t i = 0;
  while (i < line.size() && i < kHashTypeChars && line[i] != L',') ++i;
  if (i == 0) return parsed;  // nothing before the comma: nothing matches
  parsed.hash_type = WideToInt(line.substr(0, i));
  if (i >= line.size() || line[i] != L',') return parsed;
  ++i;
  while (i < line.size() && std::iswspace(static_cast<wint_t>(line[i]))) ++i;
  std::size_t end = i;
  while (end < line.size() && !std::iswspace(static_cast<wint_t>(line[end]))) ++end;
  parsed.digest_too_long = end - i > kDigestTextChars;
  parsed.digest = line.substr(i, std::min(end - i, kDigestTextChars));
  return parsed;
}

// Size of the file at path, 0 when it cannot be learned.
std::uintmax_t FileSize(const wchar_t* path) {
  std::string native;
  if (!platform::ToNativePath(path, native)) return 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(native, error);
  return error ? 0 : size;
}

}  // namespace

CQVSSignedFile::~CQVSSignedFile() { sigfile_thread_cleanup(); }

DWORD CQVSSignedFile::VerifyFileSignature(const wchar_t* path) {
  // Low integrity level adds the name test; it never replaces the checker's verdict.
  if ((m_dwFlags & QVS_FLAG_LOW_INTEGRITY) != 0 && !IsSignedByMaker(path)) {
    m_dwLastError = QVS_E_NOT_SIGNED_BY_MAKER;
    return m_dwLastError;
  }
  const sigfile_result init = sigfile_init();
  if (init != SIGFILE_OK) {
    m_dwLastError = init;
    return m_dwLastError;
  }
  const sigfile_result rc = sigfile_verify(path);
  // A failed check fails, whatever name the unverified signature carries.
  const DWORD result =
      rc == SIGFILE_OK || rc == SIGFILE_E_ACCEPTED_29 ? 0 : QVS_E_NOT_SIGNED_BY_MAKER;
  sigfile_thread_cleanup();
  m_dwLastError = result;
  return result;
}

BOOL CQVSSignedFile::VerifyWithHashFile(const wchar_t* hash_file, const wchar_t* file) {
  m_dwLastError = 0;
  std::wstring hash_path = hash_file != nullptr ? hash_file : L"";
  if (hash_path.empty()) hash_path = std::wstring(file != nullptr ? file : L"") + kHashFileSuffix;
  if (hash_path.size() > kHashPathCapacity) hash_path.resize(kHashPathCapacity);

  // Low integrity level adds the name test and the digest line; the full check still decides.
  if ((m_dwFlags & QVS_FLAG_LOW_INTEGRITY) != 0) {
    if (!IsSignedByMaker(hash_path.c_str())) {
      m_dwLastError = QVS_E_HASH_FILE_NOT_BY_MAKER;
      return FALSE;
    }
    if (!VerifyHashLine(file, hash_path.c_str())) return FALSE;
  }

  m_dwLastError = sigfile_init();
  if (m_dwLastError != SIGFILE_OK) return FALSE;
  const sigfile_result rc = sigfile_verify_with_hash_file(file, hash_path.c_str());
  m_dwLastError = rc;
  sigfile_thread_cleanup();
  return rc == SIGFILE_OK ? TRUE : FALSE;
}

BOOL CQVSSignedFile::VerifyHashLine(const wchar_t* file, const wchar_t* hash_file) {
  m_dwLastError = 0;
  const std::wstring line = ReadHashFileFirstLine(hash_file);
  if (line.empty()) {
    m_dwLastError = QVS_E_HASH_LINE_EMPTY;
    return FALSE;
  }
  m_dwLastError = sigfile_init();
  if (m_dwLastError != SIGFILE_OK) return FALSE;

  const HashLine parsed = ParseHashLine(line);
  char hex[kHexBufferSize + 1] = {};
  m_dwLastError = sigfile_file_hash_hex(file, parsed.hash_type, kHexBufferSize, hex);
  BOOL result = FALSE;
  if (m_dwLastError == SIGFILE_OK) {
    // A digest text too long for its buffer names no digest this checker makes.
    if (!parsed.digest_too_long && platform::EqualsIgnoringCase(platform::FromUtf8(hex), parsed.digest)) {
      result = TRUE;
    } else {
      m_dwLastError = QVS_E_HASH_LINE_MISMATCH;
    }
  }
  sigfile_thread_cleanup();
  return result;
}

std::wstring ReadHashFileFirstLine(const wchar_t* path) {
  if (path == nullptr) return L"";
  const std::uintmax_t size = FileSize(path);
  if (size == 0) return L"";

  // The stored content is shorter than the cabinet; a digest file whose content would not fit
  // the cap is refused by the cabinet reader rather than read into memory whatever its size.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kHashFileMaxContent)),
                           '\0');
  std::uint32_t capacity = static_cast<std::uint32_t>(buffer.size());
  if (ExtractCabSingleFile(path, buffer.data(), &capacity) < 0) return L"";

  // The stored content is shorter than the cabinet, so a zero byte ends it.
  const std::string_view content(buffer.data(), strnlen(buffer.data(), buffer.size()));
  const std::size_t start = content.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return L"";
  const std::size_t end = content.find_first_of("\r\n", start);
  return platform::FromUtf8(content.substr(start, end - start));
}

BOOL IsSignedByMaker(const wchar_t* path) {
  wchar_t name[MAX_PATH] = {};
  if (!GetFileSignerName(path, name)) return FALSE;
  return IsMakerName(name) ? TRUE : FALSE;
}

BOOL GetFileSignerName(const wchar_t* path, wchar_t* name) {
  if (path == nullptr || *path == L'\0' || name == nullptr) return FALSE;
  const std::wstring kept(path, wcsnlen(path, MAX_PATH - 1));

  // The embedded signature, read by the checker's own file handlers.
  filetype_handlers handlers{};
  if (filetype_select_handlers(kept.c_str(), &handlers) != SIGFILE_OK) return FALSE;
  PKCS7* raw = nullptr;
  if (handlers.get_pkcs7(kept.c_str(), &raw) != SIGFILE_OK) return FALSE;
  const std::unique_ptr<PKCS7, Pkcs7Free> signature(raw);
  if (!PKCS7_type_is_signed(signature.get())) return FALSE;

  // The first signer's certificate, found by its issuer and serial number, handed to the
  // system's certificate services, which name it.
  PKCS7_SIGNER_INFO* signer = pkcs7_first_signer(signature.get());
  if (signer == nullptr) return FALSE;
  X509* certificate = PKCS7_cert_from_signer_info(signature.get(), signer);
  ERR_clear_error();
  if (certificate == nullptr) return FALSE;
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  PCCERT_CONTEXT context =
      length > 0 ? CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der,
                                                static_cast<DWORD>(length))
                 : nullptr;
  OPENSSL_free(der);
  ERR_clear_error();
  const BOOL named = context != nullptr ? GetCertSimpleName(context, name) : FALSE;
  CertFreeCertificateContext(context);
  return named;
}

BOOL GetCertSimpleName(PCCERT_CONTEXT certificate, wchar_t* name) {
  if (certificate == nullptr || name == nullptr) return FALSE;
  const DWORD needed =
      CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (needed == 0) return FALSE;
  std::vector<wchar_t> text(static_cast<std::size_t>(needed) + 1, L'\0');
  if (CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(),
                         needed + 1) == 0) {
    return FALSE;
  }
  const std::size_t n = std::min<std::size_t>(wcsnlen(text.data(), text.size()), MAX_PATH - 1);
  std::copy_n(text.data(), n, name);
  name[n] = L'\0';
  return TRUE;
}

BOOL IsLowIntegrityProcess(HANDLE /*process*/) { return FALSE; }

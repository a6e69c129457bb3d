// The application's checks of the downloaded files before the package is started: the update
// information against the maker's signed digest file, and the package's Authenticode signature.
// Both go through the signature checker; a file passes only when the checker accepts it.
#pragma once

#include <string>

#include "platform/crypt/crypt.h"
#include "platform/sys/sys.h"
#include "platform/types/win_types.h"

// Result codes of the application's own rules.
inline constexpr DWORD QVS_E_HASH_FILE_NOT_BY_MAKER = 0x990A0001;  // low integrity: digest file
inline constexpr DWORD QVS_E_NOT_SIGNED_BY_MAKER = 0x990B0001;     // the file failed its check
inline constexpr DWORD QVS_E_HASH_LINE_EMPTY = 0x990C0001;         // no first line in the digest file
inline constexpr DWORD QVS_E_HASH_LINE_MISMATCH = 0x990C0002;      // the digest line names another digest

// Bit of m_dwFlags: the process runs at low integrity level.
inline constexpr DWORD QVS_FLAG_LOW_INTEGRITY = 0x1;

// The maker's signer name, in either of its two spellings (compared without regard to case).
inline constexpr wchar_t kQvsSignerName[] = L"Tervik, Inc.";
inline constexpr wchar_t kQvsSignerNameCompact[] = L"Tervik,Inc.";

class CQVSSignedFile {
 public:
  CQVSSignedFile() = default;
  CQVSSignedFile(const CQVSSignedFile&) = delete;
  CQVSSignedFile& operator=(const CQVSSignedFile&) = delete;
  // Releases the checker's state of this thread.
  virtual ~CQVSSignedFile();

  // 0 when the checker accepts the file's signature, else a code (also in m_dwLastError).
  DWORD VerifyFileSignature(const wchar_t* path);

  // TRUE when file matches the digest that the signed digest file holds for it; an empty
  // hash_file means file's path followed by ".qzc". The code goes to m_dwLastError.
  BOOL VerifyWithHashFile(const wchar_t* hash_file, const wchar_t* file);

  // TRUE when the digest named by the first line of the digest file ("N,HEX") is file's. Only a
  // comparison: it does not check who signed the digest file.
  BOOL VerifyHashLine(const wchar_t* file, const wchar_t* hash_file);

  DWORD m_dwLastError = 0;
  DWORD m_dwFlags = 0;
};

// The first non-empty line of the one file stored in the digest file (a cabinet), or "" (also
// when that file is larger than a digest file ever is: 64 KiB).
std::wstring ReadHashFileFirstLine(const wchar_t* path);

// TRUE when the signature embedded in the file names a signer whose simple name is the maker's.
// Nothing about the signature's validity is examined.
BOOL IsSignedByMaker(const wchar_t* path);

// The simple name of the signer of the signature embedded in the file (a PE file or a signed
// cabinet), into name (260 characters). FALSE when the file carries no readable signature.
BOOL GetFileSignerName(const wchar_t* path, wchar_t* name);

// The certificate's simple display name as the system's certificate services give it
// (CertGetNameStringW), into name (260 characters, longer names cut); a certificate without one
// gives "". FALSE for a null certificate or when the name cannot be had.
BOOL GetCertSimpleName(PCCERT_CONTEXT certificate, wchar_t* name);

// TRUE when the process token's integrity level is exactly low. This platform has no integrity
// levels: always FALSE.
BOOL IsLowIntegrityProcess(HANDLE process);

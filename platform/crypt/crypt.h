// The certificate-store calls of the system's cryptography library, served on Linux over OpenSSL.
// The local machine's "ROOT" system store is the system's CA folder: the environment variable
// DL_SYSTEM_ROOTS_DIR when set, else the machine setting HKEY_LOCAL_MACHINE
// "SOFTWARE\Downloader\Platform\Crypt" "SystemRootFolder" (REG_SZ) when set, else
// /etc/ssl/certs. Callers bind the library at run time, by loading a module by name and taking
// each entry point by name (LoadSystemModule / GetModuleProc), so that a missing entry point is
// a result they handle rather than a failure to start.
#pragma once

#include <string>

#include "platform/types/win_types.h"

using HCERTSTORE = void*;
using HCRYPTPROV_LEGACY = std::uintptr_t;
using HCRYPTMODULE = struct CryptModule*;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct CRYPT_INTEGER_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using CRYPT_OBJID_BLOB = CRYPT_INTEGER_BLOB;
using CERT_NAME_BLOB = CRYPT_INTEGER_BLOB;

struct CRYPT_ALGORITHM_IDENTIFIER {
  char* pszObjId;
  CRYPT_OBJID_BLOB Parameters;
};

struct CERT_EXTENSION {
  char* pszObjId;
  BOOL fCritical;
  CRYPT_OBJID_BLOB Value;
};

// The decoded fields of a certificate that the store's users read.
struct CERT_INFO {
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber;  // least significant byte first
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;            // DER
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;           // DER
  DWORD cExtension;
  CERT_EXTENSION* rgExtension;
};
using PCERT_INFO = CERT_INFO*;

struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  char** rgpszUsageIdentifier;
};
using PCERT_ENHKEY_USAGE = CERT_ENHKEY_USAGE*;

inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;
inline constexpr std::uintptr_t CERT_STORE_PROV_SYSTEM_A = 9;
inline constexpr DWORD CERT_STORE_READONLY_FLAG = 0x00008000;
inline constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x00010000;
inline constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x00020000;
inline constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
inline constexpr BYTE CERT_KEY_CERT_SIGN_KEY_USAGE = 0x04;
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310B;

// The crypt32 entry points that the checker's trust store calls, with the signatures it binds.
HCERTSTORE CertOpenStore(const char* provider, DWORD encoding, HCRYPTPROV_LEGACY prov, DWORD flags,
                         const void* para);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
// A context of its own for one DER-encoded certificate, outside any store; null (last error
// CRYPT_E_ASN1_BADTAG) when the bytes hold no certificate. Free it with
// CertFreeCertificateContext.
PCCERT_CONTEXT CertCreateCertificateContext(DWORD encoding, const BYTE* encoded, DWORD size);
// Frees a context made by CertCreateCertificateContext; contexts of a store live until the store
// is closed.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
// Returns the number of characters written or needed, the terminating NUL included (1 when the
// certificate has no such name). CERT_NAME_SIMPLE_DISPLAY_TYPE is the subject's first common
// name, else organisational unit, organisation or e-mail address that is not empty, else its
// first entry, whatever it holds; names are cut to fit the buffer.
DWORD CertGetNameStringA(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* type_para,
                         char* name, DWORD size);
DWORD CertGetNameStringW(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* type_para,
                         wchar_t* name, DWORD size);
// -1 before NotBefore, 1 after NotAfter, 0 within; time null means now.
LONG CertVerifyTimeValidity(const FILETIME* time, const CERT_INFO* info);
// FALSE with last error 0 when the certificate has no key-usage extension.
BOOL CertGetIntendedKeyUsage(DWORD encoding, const CERT_INFO* info, BYTE* usage, DWORD size);
// With usage null, *size receives the bytes needed. No extension: TRUE, no entries, last error
// CRYPT_E_NOT_FOUND.
BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, PCERT_ENHKEY_USAGE usage,
                             DWORD* size);

namespace platform::crypt {

// Loads one of the system's cryptography modules ("crypt32.dll", "wintrust.dll", any case) by
// file name; null for any other name (last error ERROR_MOD_NOT_FOUND).
HCRYPTMODULE LoadSystemModule(const wchar_t* file_name);
// An entry point of a loaded module by name; null when it has none (ERROR_PROC_NOT_FOUND).
void* GetModuleProc(HCRYPTMODULE module, const char* name);
void FreeSystemModule(HCRYPTMODULE module);

// The folder that serves the local machine's "ROOT" store: the folder set here when set, else as
// the top of this file says. The current user's "ROOT" store is empty.
std::string SystemRootFolder();
// Sets the folder for this process (tests, tools); an empty folder clears it.
void SetSystemRootFolder(const std::string& folder);

namespace test {
// Makes GetModuleProc answer null for one entry point name (empty: none hidden).
void HideEntryPoint(const std::string& name);
}  // namespace test

}  // namespace platform::crypt

// The system cryptography library's entry points, bound by name at run time, and the two small
// primitives of the checker's initialisation: the Windows 7 test and the run-once guard.
#pragma once

#include <atomic>

#include "platform/crypt/crypt.h"
#include "signcheck/result_codes.h"

using PFN_CertGetNameStringA = decltype(&CertGetNameStringA);
using PFN_CertFreeCertificateContext = decltype(&CertFreeCertificateContext);
using PFN_CertOpenStore = decltype(&CertOpenStore);
using PFN_CertCloseStore = decltype(&CertCloseStore);
using PFN_CertGetIntendedKeyUsage = decltype(&CertGetIntendedKeyUsage);
using PFN_CertGetEnhancedKeyUsage = decltype(&CertGetEnhancedKeyUsage);
using PFN_CertEnumCertificatesInStore = decltype(&CertEnumCertificatesInStore);
using PFN_CertVerifyTimeValidity = decltype(&CertVerifyTimeValidity);
using PFN_Unused = void*;  // bound, never called

struct wintrust_part {
  HCRYPTMODULE module;
  PFN_Unused WinVerifyTrust;
  PFN_Unused WTHelperProvDataFromStateData;
  PFN_Unused WTHelperGetProvSignerFromChain;
  PFN_Unused WTHelperGetProvCertFromChain;
  PFN_Unused WintrustLoadFunctionPointers;  // before Windows 7 only
};

struct crypt32_part {
  HCRYPTMODULE module;
  PFN_CertGetNameStringA CertGetNameStringA;
  PFN_Unused CertVerifySubjectCertificateContext;
  PFN_CertFreeCertificateContext CertFreeCertificateContext;
  PFN_Unused CertFindCertificateInStore;
  PFN_Unused CryptMsgGetParam;
  PFN_Unused CryptMsgControl;
  PFN_Unused CertGetSubjectCertificateFromStore;
  PFN_CertOpenStore CertOpenStore;
  PFN_CertCloseStore CertCloseStore;
  PFN_Unused CertFreeCertificateChain;
  PFN_Unused CryptMsgClose;
  PFN_Unused CryptQueryObject;
  PFN_Unused CryptDecodeObject;
  PFN_CertGetIntendedKeyUsage CertGetIntendedKeyUsage;
  PFN_CertGetEnhancedKeyUsage CertGetEnhancedKeyUsage;
  PFN_CertEnumCertificatesInStore CertEnumCertificatesInStore;
  PFN_CertVerifyTimeValidity CertVerifyTimeValidity;
};

struct crypt_api_table {
  wintrust_part wintrust;
  crypt32_part crypt32;
  int loaded;
};

int os_is_win7_or_later();
HCRYPTMODULE load_system_library(const wchar_t* name);
DWORD wintrust_load(wintrust_part* out);
DWORD crypt32_load(crypt32_part* out);
sigfile_result crypt_api_load();
const crypt_api_table* crypt_api_get();
void crypt_api_unload();

// Calls function once per word and process: 0 idle, 1 running, 2 done. Returns 1 when the work is
// done, 0 when the word holds another value.
int run_once(std::atomic<int>* word, void (*function)());

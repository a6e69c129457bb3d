#include "signcheck/crypt_api.h"

#include <cwchar>
#include <string>

#include "platform/error/last_error.h"
#include "platform/sys/sys.h"

namespace {

crypt_api_table g_table{};  // written only inside the initialisation and the exit handler

template <typename Pointer>
bool Bind(HCRYPTMODULE module, const char* name, Pointer* out) {
  void* proc = platform::crypt::GetModuleProc(module, name);
  *out = reinterpret_cast<Pointer>(proc);
  return proc != nullptr;
}

DWORD MissingError(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

int os_is_win7_or_later() {
  // A failed call leaves the zeroed record, which answers 0.
  platform::sys::OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  platform::sys::GetVersionExW(&info);
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 1) ? 1 : 0;
}

HCRYPTMODULE load_system_library(const wchar_t* name) {
  if (name == nullptr || name[0] == L'\0') return nullptr;
  return platform::crypt::LoadSystemModule(name);
}

DWORD wintrust_load(wintrust_part* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  HCRYPTMODULE module = load_system_library(L"wintrust.dll");
  if (module == nullptr) return MissingError(ERROR_MOD_NOT_FOUND);
  wintrust_part part{};
  part.module = module;
  const bool win7 = os_is_win7_or_later();
  const bool ok = Bind(module, "WinVerifyTrust", &part.WinVerifyTrust) &&
                  Bind(module, "WTHelperProvDataFromStateData", &part.WTHelperProvDataFromStateData) &&
                  Bind(module, "WTHelperGetProvSignerFromChain", &part.WTHelperGetProvSignerFromChain) &&
                  Bind(module, "WTHelperGetProvCertFromChain", &part.WTHelperGetProvCertFromChain) &&
                  (win7 || Bind(module, "WintrustLoadFunctionPointers",
                                &part.WintrustLoadFunctionPointers));
  if (!ok) {
    const DWORD error = MissingError(ERROR_PROC_NOT_FOUND);
    platform::crypt::FreeSystemModule(module);
    return error;
  }
  *out = part;
  return 0;
}

DWORD crypt32_load(crypt32_part* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  HCRYPTMODULE module = load_system_library(L"crypt32.dll");
  if (module == nullptr) return MissingError(ERROR_MOD_NOT_FOUND);
  crypt32_part p{};
  p.module = module;
  bool ok = Bind(module, "CertGetNameStringA", &p.CertGetNameStringA) &&
            Bind(module, "CertOpenStore", &p.CertOpenStore) &&
            Bind(module, "CertCloseStore", &p.CertCloseStore) &&
            Bind(module, "CertFreeCertificateContext", &p.CertFreeCertificateContext);
  if (ok && os_is_win7_or_later()) {
    ok = Bind(module, "CertGetIntendedKeyUsage", &p.CertGetIntendedKeyUsage) &&
         Bind(module, "CertGetEnhancedKeyUsage", &p.CertGetEnhancedKeyUsage) &&
         Bind(module, "CertEnumCertificatesInStore", &p.CertEnumCertificatesInStore) &&
         Bind(module, "CertVerifyTimeValidity", &p.CertVerifyTimeValidity);
  } else if (ok) {
    ok = Bind(module, "CertVerifySubjectCertificateContext", &p.CertVerifySubjectCertificateContext) &&
         Bind(module, "CertFindCertificateInStore", &p.CertFindCertificateInStore) &&
         Bind(module, "CryptMsgGetParam", &p.CryptMsgGetParam) &&
         Bind(module, "CryptMsgControl", &p.CryptMsgControl) &&
         Bind(module, "CertGetSubjectCertificateFromStore", &p.CertGetSubjectCertificateFromStore) &&
         Bind(module, "CertFreeCertificateChain", &p.CertFreeCertificateChain) &&
         Bind(module, "CryptMsgClose", &p.CryptMsgClose) &&
         Bind(module, "CryptQueryObject", &p.CryptQueryObject) &&
         Bind(module, "CryptDecodeObject", &p.CryptDecodeObject);
  }
  if (!ok) {
    const DWORD error = MissingError(ERROR_PROC_NOT_FOUND);
    platform::crypt::FreeSystemModule(module);
    return error;
  }
  *out = p;
  return 0;
}

sigfile_result crypt_api_load() {
  if (g_table.loaded) return SIGFILE_OK;
  if (wintrust_load(&g_table.wintrust) != 0) {
    crypt_api_unload();
    return SIGFILE_E_WINTRUST;
  }
  if (crypt32_load(&g_table.crypt32) != 0) {
    crypt_api_unload();
    return SIGFILE_E_CRYPT32;
  }
  g_table.loaded = 1;
  return SIGFILE_OK;
}

const crypt_api_table* crypt_api_get() {
  return os_is_win7_or_later() && g_table.loaded ? &g_table : nullptr;
}

void crypt_api_unload() {
  if (g_table.wintrust.module != nullptr) {
    platform::crypt::FreeSystemModule(g_table.wintrust.module);
    g_table.wintrust = wintrust_part{};
  }
  if (g_table.crypt32.module != nullptr) {
    platform::crypt::FreeSystemModule(g_table.crypt32.module);
    g_table.crypt32 = crypt32_part{};
  }
  g_table.loaded = 0;
}

int run_once(std::atomic<int>* word, void (*function)()) {
  if (word == nullptr || function == nullptr) return 0;
  for (;;) {
    int expected = 0;
    if (word->load() == 2) return 1;
    if (word->compare_exchange_strong(expected, 1)) {
      function();
      word->store(2);
      return 1;
    }
    if (expected == 1) continue;  // another thread runs the function: spin
    return expected == 2 ? 1 : 0;
  }
}

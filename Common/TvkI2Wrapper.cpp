#include "Common/TvkI2Wrapper.h"

#include "Common/PeMOCorvaneCommon.h"
#include "Common/Trace.h"

namespace {

constexpr wchar_t kTraceFile[] = L"TvkI2Wrapper";
constexpr wchar_t kLibraryName[] = L"TvkI2.dll";

template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& field) {
  field = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// Traces the field's condition when the field is null; true when it is set.
bool Check(const void* field, const wchar_t* condition, int line) {
  if (field != nullptr) return true;
  TraceAssertion(condition, kTraceFile, line);
  return false;
}

template <typename Fn>
const void* Address(Fn field) {
  return reinterpret_cast<const void*>(field);
}

}  // namespace

BOOL TvkI2Wrapper::Load() {
  m_hModule = Y4Common_LoadLibrary(kLibraryName);
  if (m_hModule == nullptr) {
    TraceAssertion(L"NULL != m_hModule", kTraceFile, __LINE__);
    return FALSE;
  }
  Bind(m_hModule, "TvkInst2_GetSecProfileString", m_pfnGSPS);
  Bind(m_hModule, "TvkInst2_WriteSecProfileString", m_pfnWSPS);
  Bind(m_hModule, "TvkInst2_GetSecProfileInt", m_pfnGSPI);
  Bind(m_hModule, "TvkInst2_WriteSecProfileInt", m_pfnWSPI);
  Bind(m_hModule, "TvkInst2_GetUserInfo", m_pfnTvkInst2_GetUserInfo);
  Bind(m_hModule, "TvkInst2_SetUserInfo", m_pfnTvkInst2_SetUserInfo);
  Bind(m_hModule, "TvkInst2_GetLastError", m_pfnTvkInst2_GetLastError);
  Bind(m_hModule, "TvkInst2_EnDeSecData", m_pfnTvkInst2_EnDeSecData);
  if (IsValid()) return TRUE;

  TraceAssertion(L"FALSE", kTraceFile, __LINE__);
  Unload();
  return FALSE;
}

BOOL TvkI2Wrapper::IsValid() const {
  // Every missing field is reported, not only the first.
  bool valid = Check(m_hModule, L"NULL != m_hModule", __LINE__);
  valid &= Check(Address(m_pfnGSPS), L"NULL != m_pfnGSPS", __LINE__);
  valid &= Check(Address(m_pfnWSPS), L"NULL != m_pfnWSPS", __LINE__);
  valid &= Check(Address(m_pfnGSPI), L"NULL != m_pfnGSPI", __LINE__);
  valid &= Check(Address(m_pfnWSPI), L"NULL != m_pfnWSPI", __LINE__);
  valid &= Check(Address(m_pfnTvkInst2_GetUserInfo), L"NULL != m_pfnTvkInst2_GetUserInfo", __LINE__);
  valid &= Check(Address(m_pfnTvkInst2_SetUserInfo), L"NULL != m_pfnTvkInst2_SetUserInfo", __LINE__);
  valid &= Check(Address(m_pfnTvkInst2_GetLastError), L"NULL != m_pfnTvkInst2_GetLastError",
                 __LINE__);
  valid &= Check(Address(m_pfnTvkInst2_EnDeSecData), L"NULL != m_pfnTvkInst2_EnDeSecData",
                 __LINE__);
  return valid ? TRUE : FALSE;
}

DWORD TvkI2Wrapper::ReadProductKeyPath(const wchar_t* file, wchar_t* out) const {
  if (!IsValid() || file == nullptr) return 0;
  return m_pfnGSPS(L"INFO", L"ProductKeyPath", L"", out, MAX_PATH, file);
}

void TvkI2Wrapper::Unload() {
  if (m_hModule != nullptr) FreeLibrary(m_hModule);
  m_hModule = nullptr;
  m_pfnGSPS = nullptr;
  m_pfnWSPS = nullptr;
  m_pfnGSPI = nullptr;
  m_pfnWSPI = nullptr;
  m_pfnTvkInst2_GetUserInfo = nullptr;
  m_pfnTvkInst2_SetUserInfo = nullptr;
  m_pfnTvkInst2_GetLastError = nullptr;
  m_pfnTvkInst2_EnDeSecData = nullptr;
}

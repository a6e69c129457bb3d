#include "Common/LumWow64Util.h"

using namespace platform::sys;

namespace {

template <typename Fn>
Fn Bind(SystemModule* module, const char* name) {
  return reinterpret_cast<Fn>(GetSystemProcAddress(module, name));
}

}  // namespace

CLumWow64Util::~CLumWow64Util() {
  if (m_hKernel32) FreeSystemModule(m_hKernel32);
  if (m_hUser32) FreeSystemModule(m_hUser32);
}

void CLumWow64Util::Init() {
  m_pfnGetNativeSystemInfo = nullptr;
  m_pfnIsWow64Process = nullptr;
  m_pfnWow64EnableWow64FsRedirection = nullptr;
  m_pfnGetSystemWow64DirectoryA = nullptr;
  m_pfnGetSystemWow64DirectoryW = nullptr;
  m_pfnIsWow64Message = nullptr;
  // A second Init must not leak the modules of the first.
  if (m_hKernel32) FreeSystemModule(m_hKernel32);
  if (m_hUser32) FreeSystemModule(m_hUser32);
  m_hKernel32 = LoadSystemModule(L"Kernel32.DLL");
  m_hUser32 = LoadSystemModule(L"User32.DLL");
  if (m_hKernel32) {
    m_pfnGetNativeSystemInfo = Bind<GetNativeSystemInfoFn>(m_hKernel32, "GetNativeSystemInfo");
    m_pfnIsWow64Process = Bind<IsWow64ProcessFn>(m_hKernel32, "IsWow64Process");
    m_pfnWow64EnableWow64FsRedirection =
        Bind<Wow64EnableWow64FsRedirectionFn>(m_hKernel32, "Wow64EnableWow64FsRedirection");
    m_pfnGetSystemWow64DirectoryA =
        Bind<GetSystemWow64DirectoryAFn>(m_hKernel32, "GetSystemWow64DirectoryA");
    m_pfnGetSystemWow64DirectoryW =
        Bind<GetSystemWow64DirectoryWFn>(m_hKernel32, "GetSystemWow64DirectoryW");
  }
  if (m_hUser32) m_pfnIsWow64Message = Bind<IsWow64MessageFn>(m_hUser32, "IsWow64Message");
}

BOOL CLumWow64Util::IsAmd64() const {
  if (!m_pfnGetNativeSystemInfo) return FALSE;
  SYSTEM_INFO info {};
  m_pfnGetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? TRUE : FALSE;
}

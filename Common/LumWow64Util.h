// Binds the system's WOW64 entry points at run time and tells whether the machine's native
// processor is AMD64; registry readers hold one around a read to choose the 64-bit view.
#pragma once

#include "platform/sys/sys.h"
#include "platform/types/win_types.h"

class CLumWow64Util {
 public:
  CLumWow64Util() = default;
  virtual ~CLumWow64Util();
  CLumWow64Util(const CLumWow64Util&) = delete;
  CLumWow64Util& operator=(const CLumWow64Util&) = delete;

  // Loads the two modules and binds what they offer; a missing entry point stays null.
  void Init();
  // TRUE when the native processor is AMD64; FALSE also when that cannot be learned.
  BOOL IsAmd64() const;

 private:
  platform::sys::GetNativeSystemInfoFn m_pfnGetNativeSystemInfo = nullptr;
  platform::sys::IsWow64ProcessFn m_pfnIsWow64Process = nullptr;
  platform::sys::Wow64EnableWow64FsRedirectionFn m_pfnWow64EnableWow64FsRedirection = nullptr;
  platform::sys::GetSystemWow64DirectoryAFn m_pfnGetSystemWow64DirectoryA = nullptr;
  platform::sys::GetSystemWow64DirectoryWFn m_pfnGetSystemWow64DirectoryW = nullptr;
  platform::sys::IsWow64MessageFn m_pfnIsWow64Message = nullptr;
  platform::sys::SystemModule* m_hKernel32 = nullptr;
  platform::sys::SystemModule* m_hUser32 = nullptr;
};

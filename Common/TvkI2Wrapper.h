// The binding of the product's profile library "TvkI2.dll" from the product's install folder.
// Only the profile-string reader is called; the other entry points must be there for the library
// to count as usable.
#pragma once

#include "maker/TvkI2/TvkI2.h"
#include "platform/loader/loader.h"
#include "platform/types/win_types.h"

struct TvkI2Wrapper {
  HMODULE m_hModule = nullptr;
  TvkInst2GetSecProfileStringFn m_pfnGSPS = nullptr;
  TvkInst2WriteSecProfileStringFn m_pfnWSPS = nullptr;
  TvkInst2GetSecProfileIntFn m_pfnGSPI = nullptr;
  TvkInst2WriteSecProfileIntFn m_pfnWSPI = nullptr;
  TvkInst2GetUserInfoFn m_pfnTvkInst2_GetUserInfo = nullptr;
  TvkInst2SetUserInfoFn m_pfnTvkInst2_SetUserInfo = nullptr;
  TvkInst2GetLastErrorFn m_pfnTvkInst2_GetLastError = nullptr;
  TvkInst2EnDeSecDataFn m_pfnTvkInst2_EnDeSecData = nullptr;

  TvkI2Wrapper() = default;
  TvkI2Wrapper(const TvkI2Wrapper&) = delete;
  TvkI2Wrapper& operator=(const TvkI2Wrapper&) = delete;
  // The library is released however the owner leaves, an exception included.
  ~TvkI2Wrapper() { Unload(); }

  // Loads the library from the install folder and binds its entry points. FALSE (the module
  // released) when it cannot be loaded or an entry point is missing; the last error then tells why.
  BOOL Load();
  // TRUE when the module and every entry point are bound; each missing one is traced.
  BOOL IsValid() const;
  // Reads "ProductKeyPath" of section "INFO" of the profile file into out (260 characters).
  // The count the library returned, or 0 (the library's last error tells why).
  DWORD ReadProductKeyPath(const wchar_t* file, wchar_t* out) const;
  // Releases the module and clears every field.
  void Unload();
};

// Identifies the running Windows system: a numeric OS code (the end-of-support notice keys its
// configuration by it), an English display name and a 64-bit flag derived from that name.
// Nothing is cached: every call asks the system again.
#pragma once

#include "platform/types/win_types.h"

#include <string>

// OS codes.
inline constexpr UINT OS_CODE_UNKNOWN = 0;
inline constexpr UINT OS_CODE_WIN32S = 1;
inline constexpr UINT OS_CODE_WIN95 = 2;
inline constexpr UINT OS_CODE_WIN98 = 3;
inline constexpr UINT OS_CODE_WINME = 4;
inline constexpr UINT OS_CODE_NT3 = 5;
inline constexpr UINT OS_CODE_NT4 = 6;
inline constexpr UINT OS_CODE_WIN2000 = 7;
inline constexpr UINT OS_CODE_XP = 8;
inline constexpr UINT OS_CODE_SERVER2003 = 9;
inline constexpr UINT OS_CODE_VISTA = 10;
inline constexpr UINT OS_CODE_SERVER2008 = 11;
inline constexpr UINT OS_CODE_WIN7 = 12;
inline constexpr UINT OS_CODE_SERVER2008R2 = 13;
inline constexpr UINT OS_CODE_WIN8 = 14;
inline constexpr UINT OS_CODE_SERVER2012 = 15;
inline constexpr UINT OS_CODE_WIN81 = 16;
inline constexpr UINT OS_CODE_WIN10 = 18;
inline constexpr UINT OS_CODE_NEWER = 99;

UINT GetOSVersionCode();
std::wstring GetOSDisplayName();
// 1 when the display name holds "x64", 2 when it holds "Itanium-based", else 0.
int Is64BitOS();
// The edition text of the running system for versions 6 and above; empty when there is none.
std::wstring GetEditionName(DWORD major_version);
// The system's own version (RtlGetVersion); FALSE leaves the outputs untouched.
BOOL GetRealVersion(DWORD* major, DWORD* minor, DWORD* build);
// The native machine type (IMAGE_FILE_MACHINE_*), 0 when it cannot be learned.
USHORT GetNativeMachine();

// The version record of the system the program believes it runs on, and the version and
// system-information calls that read it.
//
// The record is, first match wins: one injected by a test (ScopedVersionRecord); else the default
// (Windows 10 workstation, reported as 6.2 the way an unmanifested program sees it, real version
// 10.0, build 19045, edition type 0x30, native processor from uname) with the values that the
// registry key HKEY_LOCAL_MACHINE "SOFTWARE\Downloader\Platform\Version" sets over it:
//   PlatformId, MajorVersion, MinorVersion, BuildNumber, ReportedMajorVersion,
//   ReportedMinorVersion, SuiteMask, ProductType, ProductInfo, ProcessorArchitecture,
//   NativeMachine, ServerR2 (REG_DWORD) and CSDVersion (REG_SZ).
// A record with a real version from 6.2 up reports 6.2 unless ReportedMajorVersion says other.
//
// Entry points that older systems lack are bound by name (GetSystemProcAddress) and exist only
// when the record says so.
#pragma once

#include "platform/types/win_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::sys {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

inline constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
inline constexpr WORD VER_SUITE_DATACENTER = 0x0080;
inline constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
inline constexpr WORD VER_SUITE_PERSONAL = 0x0200;
inline constexpr WORD VER_SUITE_BLADE = 0x0400;

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

inline constexpr USHORT IMAGE_FILE_MACHINE_UNKNOWN = 0;
inline constexpr USHORT IMAGE_FILE_MACHINE_I386 = 0x014C;
inline constexpr USHORT IMAGE_FILE_MACHINE_ARMNT = 0x01C4;
inline constexpr USHORT IMAGE_FILE_MACHINE_IA64 = 0x0200;
inline constexpr USHORT IMAGE_FILE_MACHINE_AMD64 = 0x8664;
inline constexpr USHORT IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

inline constexpr int SM_SERVERR2 = 89;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  wchar_t szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  wchar_t szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

struct VersionRecord {
  // GetVersionExW answers at all (basic), and with the extended record.
  bool basic_available = true;
  bool extended_available = true;
  DWORD platform_id = VER_PLATFORM_WIN32_NT;
  DWORD reported_major = 6;  // GetVersionExW
  DWORD reported_minor = 2;
  DWORD real_major = 10;  // RtlGetVersion
  DWORD real_minor = 0;
  DWORD build = 19045;
  std::wstring service_pack;  // szCSDVersion
  WORD suite_mask = VER_SUITE_SINGLEUSERTS;
  BYTE product_type = VER_NT_WORKSTATION;
  DWORD product_info = 0x30;  // GetProductInfo's edition type (professional)
  WORD native_architecture = PROCESSOR_ARCHITECTURE_AMD64;   // GetNativeSystemInfo
  WORD process_architecture = PROCESSOR_ARCHITECTURE_AMD64;  // GetSystemInfo
  USHORT native_machine = IMAGE_FILE_MACHINE_AMD64;          // IsWow64Process2
  int server_r2 = 0;                                         // GetSystemMetrics(SM_SERVERR2)

  // Which entry points exist, and what the fallible ones answer.
  bool has_get_native_system_info = true;
  bool has_rtl_get_version = true;
  bool has_get_product_info = true;
  bool has_is_wow64_process2 = true;
  bool has_wow64_functions = true;  // IsWow64Process, the redirection and folder calls
  LONG rtl_get_version_status = 0;
  BOOL get_product_info_result = TRUE;
  BOOL is_wow64_process2_result = TRUE;
};

// The default record on this machine (processor from uname).
VersionRecord DefaultVersionRecord();
// The record in force now (see the top of this file); read anew on every call.
VersionRecord CurrentVersionRecord();

// Puts a record in force for the whole process while the object lives (tests).
class ScopedVersionRecord {
 public:
  explicit ScopedVersionRecord(const VersionRecord& record);
  ~ScopedVersionRecord();
  ScopedVersionRecord(const ScopedVersionRecord&) = delete;
  ScopedVersionRecord& operator=(const ScopedVersionRecord&) = delete;

 private:
  std::optional<VersionRecord> previous_;
};

// Calls every system has. The size field selects the basic or the extended record; a size that
// fits neither gives FALSE and 122.
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExW(OSVERSIONINFOEXW* info);
void GetSystemInfo(SYSTEM_INFO* info);
int GetSystemMetrics(int index);
HANDLE GetCurrentProcess();

// The system's own modules ("kernel32", "ntdll", "user32", with or without ".dll", any case),
// which are always loaded, and their entry points by name.
struct SystemModule;
using FARPROC = void (*)();
SystemModule* GetSystemModuleHandle(const wchar_t* name);
SystemModule* LoadSystemModule(const wchar_t* name);
BOOL FreeSystemModule(SystemModule* module);
FARPROC GetSystemProcAddress(SystemModule* module, const char* name);

// The types of the entry points bound by name.
using GetNativeSystemInfoFn = void (*)(SYSTEM_INFO*);
using RtlGetVersionFn = LONG (*)(OSVERSIONINFOW*);
using GetProductInfoFn = BOOL (*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
using IsWow64Process2Fn = BOOL (*)(HANDLE, USHORT*, USHORT*);
using IsWow64ProcessFn = BOOL (*)(HANDLE, BOOL*);
using Wow64EnableWow64FsRedirectionFn = BOOLEAN (*)(BOOLEAN);
using GetSystemWow64DirectoryAFn = UINT (*)(char*, UINT);
using GetSystemWow64DirectoryWFn = UINT (*)(wchar_t*, UINT);
using IsWow64MessageFn = BOOL (*)();

}  // namespace platform::sys

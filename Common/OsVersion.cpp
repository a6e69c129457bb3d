#include "Common/OsVersion.h"

#include "Common/StringHelpers.h"
#include "platform/text/text.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

#include <cwchar>
#include <cwctype>
#include <optional>

using namespace platform::sys;

namespace {

// What both the OS code and the display name start from.
struct VersionQuery {
  bool extended = false;  // the extended record was filled
  OSVERSIONINFOEXW info {};
  SYSTEM_INFO system {};
  bool corrected = false;  // a reported 6.2 was replaced by the real version
};

std::optional<VersionQuery> QueryVersion() {
  VersionQuery query;
  query.info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  query.extended = GetVersionExW(&query.info) != FALSE;
  if (!query.extended) {
    OSVERSIONINFOW basic {};
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!GetVersionExW(&basic)) return std::nullopt;
    query.info = OSVERSIONINFOEXW{};
    query.info.dwOSVersionInfoSize = sizeof basic;
    query.info.dwMajorVersion = basic.dwMajorVersion;
    query.info.dwMinorVersion = basic.dwMinorVersion;
    query.info.dwBuildNumber = basic.dwBuildNumber;
    query.info.dwPlatformId = basic.dwPlatformId;
    std::wmemcpy(query.info.szCSDVersion, basic.szCSDVersion, 128);
  }
  const auto native = reinterpret_cast<GetNativeSystemInfoFn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"kernel32.dll"), "GetNativeSystemInfo"));
  if (native) {
    native(&query.system);
  } else {
    GetSystemInfo(&query.system);
  }
  // A program that the system does not know sees 6.2 on every newer system.
  if (query.info.dwPlatformId == VER_PLATFORM_WIN32_NT && query.info.dwMajorVersion == 6 &&
      query.info.dwMinorVersion == 2) {
    DWORD major = 0, minor = 0, build = 0;
    if (GetRealVersion(&major, &minor, &build)) {
      query.info.dwMajorVersion = major;
      query.info.dwMinorVersion = minor;
      query.info.dwBuildNumber = build;
      query.corrected = true;
    }
  }
  return query;
}

bool IsWorkstation(const VersionQuery& q) {
  return q.extended && q.info.wProductType == VER_NT_WORKSTATION;
}

bool IsNativeAmd64(const VersionQuery& q) {
  return q.system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

bool Is(const VersionQuery& q, DWORD major, DWORD minor) {
  return q.info.dwMajorVersion == major && q.info.dwMinorVersion == minor;
}

UINT NtCode(const VersionQuery& q) {
  const DWORD major = q.info.dwMajorVersion;
  const DWORD minor = q.info.dwMinorVersion;
  const bool workstation = IsWorkstation(q);
  if (q.corrected) {  // reported as 6.2
    if (Is(q, 10, 0)) return OS_CODE_WIN10;
    if (major > 6) return OS_CODE_NEWER;
    if (Is(q, 6, 3)) return OS_CODE_WIN81;
    return workstation ? OS_CODE_WIN8 : OS_CODE_SERVER2012;
  }
  if (major <= 3) return OS_CODE_NT3;
  if (major == 4) return OS_CODE_NT4;
  if (major == 5) {
    if (minor == 0) return OS_CODE_WIN2000;
    if (minor == 1) return OS_CODE_XP;
    if (minor == 2) {
      return GetSystemMetrics(SM_SERVERR2) == 0 && workstation && IsNativeAmd64(q)
                 ? OS_CODE_XP
                 : OS_CODE_SERVER2003;
    }
    return OS_CODE_UNKNOWN;
  }
  if (major == 6) {
    if (minor == 0) return workstation ? OS_CODE_VISTA : OS_CODE_SERVER2008;
    if (minor == 1) return workstation ? OS_CODE_WIN7 : OS_CODE_SERVER2008R2;
    if (minor == 2) return workstation ? OS_CODE_WIN8 : OS_CODE_SERVER2012;
    if (minor == 3) return OS_CODE_WIN81;
    return OS_CODE_NEWER;
  }
  return Is(q, 10, 0) ? OS_CODE_WIN10 : OS_CODE_NEWER;
}

std::wstring Format(const wchar_t* format, auto... args) {
  wchar_t text[256];
  const int n = std::swprintf(text, 256, format, args...);
  return n < 0 ? std::wstring() : std::wstring(text, static_cast<std::size_t>(n));
}

wchar_t SecondCsdCharacter(const VersionQuery& q) { return q.info.szCSDVersion[1]; }

std::wstring Windows10WorkstationName(DWORD build) {
  if (build >= 17134) return L"Microsoft Windows 10 RS4 or higher ";
  if (build >= 16299) return L"Microsoft Windows 10 RS3 ";
  if (build >= 15063) return L"Microsoft Windows 10 RS2 ";
  if (build >= 14393) return L"Microsoft Windows 10 RS1 ";
  return L"Microsoft Windows 10 ";
}

std::wstring NtBaseText(const VersionQuery& q) {
  const DWORD major = q.info.dwMajorVersion;
  const DWORD minor = q.info.dwMinorVersion;
  const bool workstation = IsWorkstation(q);
  const auto windows8 = [&] {
    return std::wstring(workstation ? L"Microsoft Windows 8 " : L"Microsoft Windows Server 2012 ");
  };
  const auto windows81 = [&] {
    return std::wstring(workstation ? L"Microsoft Windows 8.1 "
                                    : L"Microsoft Windows Server 2012 R2 ");
  };
  const auto windows10 = [&] {
    if (workstation) return Windows10WorkstationName(q.info.dwBuildNumber);
    return std::wstring(q.info.dwBuildNumber >= 17623 ? L"Microsoft Windows Server 2019"
                                                      : L"Microsoft Windows Server 2016");
  };
  const auto newest = [&] { return Format(L"Microsoft Newest Windows(%d.%d) ", static_cast<int>(major), static_cast<int>(minor)); };
  if (q.corrected) {  // reported as 6.2
    if (Is(q, 6, 3)) return windows81();
    if (Is(q, 10, 0)) return windows10();
    if (major > 6) return newest();
    return windows8();
  }
  if (major <= 4) return L"Microsoft Windows NT ";
  if (major == 5) {
    if (minor == 0) return L"Microsoft Windows 2000 ";
    if (minor == 1) return L"Microsoft Windows XP ";
    if (minor == 2) {
      if (GetSystemMetrics(SM_SERVERR2) != 0) return L"Microsoft Windows Server 2003 R2 ";
      if (workstation && IsNativeAmd64(q)) return L"Microsoft Windows XP Professional x64 Edition ";
      return L"Microsoft Windows Server 2003 ";
    }
    return L"";
  }
  if (major == 6) {
    if (minor == 0) return workstation ? L"Microsoft Windows Vista " : L"Microsoft Windows Server 2008 ";
    if (minor == 1) return workstation ? L"Microsoft Windows 7 " : L"Microsoft Windows Server 2008 R2 ";
    if (minor == 2) return windows8();
    if (minor == 3) return windows81();
    return newest();
  }
  if (Is(q, 10, 0)) return windows10();
  return newest();
}

std::wstring ArchitectureWord(const VersionQuery& q) {
  switch (q.system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return L"x64 ";
    case PROCESSOR_ARCHITECTURE_IA64: return L"Itanium-based ";
    case PROCESSOR_ARCHITECTURE_ARM64: return L"arm64 ";
    default: break;
  }
  if (Is(q, 10, 0) && GetNativeMachine() == IMAGE_FILE_MACHINE_ARM64) return L"arm64 ";
  return L"";
}

// The edition part before version 6, from the product type and the suite mask.
std::wstring OldEdition(const VersionQuery& q) {
  const WORD suite = q.info.wSuiteMask;
  const BYTE type = q.info.wProductType;
  const WORD architecture = q.system.wProcessorArchitecture;
  const bool datacenter = (suite & VER_SUITE_DATACENTER) != 0;
  const bool enterprise = (suite & VER_SUITE_ENTERPRISE) != 0;
  if (type == VER_NT_WORKSTATION) {
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) return L"";
    if (q.info.dwMajorVersion == 4) return L"Workstation 4.0 ";
    return (suite & VER_SUITE_PERSONAL) ? L"Home Edition " : L"Professional ";
  }
  if (type != VER_NT_SERVER && type != VER_NT_DOMAIN_CONTROLLER) return L"";
  if (Is(q, 5, 2)) {
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
      if (datacenter) return L"Datacenter Edition for Itanium-based Systems";
      if (enterprise) return L"Enterprise Edition for Itanium-based Systems";
      return L"";
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
      if (datacenter) return L"Datacenter x64 Edition ";
      if (enterprise) return L"Enterprise x64 Edition ";
      return L"Standard x64 Edition ";
    }
    if (datacenter) return L"Datacenter Edition ";
    if (enterprise) return L"Enterprise Edition ";
    return suite == VER_SUITE_BLADE ? L"Web Edition " : L"Standard Edition ";
  }
  if (Is(q, 5, 0)) {
    if (datacenter) return L"Datacenter Server ";
    if (enterprise) return L"Advanced Server ";
    return L"Server ";
  }
  return enterprise ? L"Server 4.0, Enterprise Edition " : L"Server 4.0 ";
}

// Without the extended record the product type comes from the registry; nothing when it
// cannot be read.
std::optional<std::wstring> EditionFromProductOptions(const VersionQuery& q) {
  platform::RegKeyCloser key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                    KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t type[81] = {};  // one more than the read may fill, so the text always ends
  DWORD size = 80 * sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), L"ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(type),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring edition;
  if (platform::EqualsIgnoringCase(type, L"WINNT")) edition += L"Workstation ";
  if (platform::EqualsIgnoringCase(type, L"LANMANNT")) edition += L"Server ";
  if (platform::EqualsIgnoringCase(type, L"SERVERNT")) edition += L"Advanced Server ";
  return edition + Format(L"%d.%d ", static_cast<int>(q.info.dwMajorVersion),
                          static_cast<int>(q.info.dwMinorVersion));
}

std::wstring ServicePackAndBuild(const VersionQuery& q) {
  const int build = static_cast<int>(q.info.dwBuildNumber & 0xFFFF);
  if (q.info.dwMajorVersion == 4 && platform::EqualsIgnoringCase(q.info.szCSDVersion, L"Service Pack 6")) {
    platform::RegKeyCloser hotfix;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009", 0,
                      KEY_QUERY_VALUE, hotfix.Receive()) == ERROR_SUCCESS) {
      return Format(L"Service Pack 6a(Build %d)", build);
    }
  }
  return Format(L"%ls(Build %d)", q.info.szCSDVersion, build);
}

std::wstring TrimRight(std::wstring text) {
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

UINT GetOSVersionCode() {
  const auto query = QueryVersion();
  if (!query) return OS_CODE_UNKNOWN;
  const DWORD major = query->info.dwMajorVersion;
  const DWORD minor = query->info.dwMinorVersion;
  switch (query->info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: return OS_CODE_WIN32S;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (major != 4) return OS_CODE_UNKNOWN;
      if (minor == 0) return OS_CODE_WIN95;
      if (minor == 10) return OS_CODE_WIN98;
      if (minor == 90) return OS_CODE_WINME;
      return OS_CODE_UNKNOWN;
    case VER_PLATFORM_WIN32_NT: return NtCode(*query);
    default: return OS_CODE_UNKNOWN;
  }
}

std::wstring GetOSDisplayName() {
  const auto query = QueryVersion();
  if (!query) return L"";
  const VersionQuery& q = *query;
  const DWORD major = q.info.dwMajorVersion;
  const DWORD minor = q.info.dwMinorVersion;
  std::wstring name;
  switch (q.info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: return L"Microsoft Win32s";
    case VER_PLATFORM_WIN32_WINDOWS: {
      const wchar_t second = SecondCsdCharacter(q);
      if (major == 4 && minor == 0) {
        name = L"Microsoft Windows 95 ";
        if (second == L'C' || second == L'B') name += L"OSR2 ";
      } else if (major == 4 && minor == 10) {
        name = L"Microsoft Windows 98 ";
        if (second == L'A' || second == L'B') name += L"SE ";
      } else if (major == 4 && minor == 90) {
        name = L"Microsoft Windows Millennium Edition";
      }
      return TrimRight(name);
    }
    case VER_PLATFORM_WIN32_NT: break;
    default: return L"";
  }
  name = NtBaseText(q);
  if (q.extended) {
    if (major >= 6) {
      name += GetEditionName(major) + L" " + ArchitectureWord(q);
    } else {
      name += OldEdition(q);
    }
  } else {
    const auto edition = EditionFromProductOptions(q);
    if (!edition) return L"";
    name += *edition;
  }
  name += ServicePackAndBuild(q);
  return TrimRight(name);
}

int Is64BitOS() {
  const std::wstring name = GetOSDisplayName();
  if (name.find(L"x64") != std::wstring::npos) return 1;
  if (name.find(L"Itanium-based") != std::wstring::npos) return 2;
  return 0;
}

std::wstring GetEditionName(DWORD major_version) {
  const auto get_product_info = reinterpret_cast<GetProductInfoFn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"kernel32.dll"), "GetProductInfo"));
  DWORD type = 0;
  if (!get_product_info || !get_product_info(major_version, 0, 0, 0, &type)) return L"";
  switch (type) {
    case 1: return L"Ultimate Edition";
    case 2: return L"Home Basic Edition";
    case 3: return L"Home Premium Edition";
    case 4:
    case 10: return L"Enterprise Edition";
    case 6: return L"Business Edition";
    case 7: return L"Standard Edition";
    case 8: return L"Datacenter Edition";
    case 9: return L"Small Business Server";
    case 11: return L"Starter Edition";
    case 12: return L"Datacenter Edition (core installation)";
    case 13: return L"Standard Edition (core installation)";
    case 14: return L"Enterprise Edition (core installation)";
    case 15: return L"Enterprise Edition for Itanium-based Systems";
    case 17: return L"Web Server Edition";
    case 18: return L"Cluster Server Edition";
    case 25: return L"Small Business Server Premium Edition";
    default: return L"";
  }
}

BOOL GetRealVersion(DWORD* major, DWORD* minor, DWORD* build) {
  const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"ntdll.dll"), "RtlGetVersion"));
  if (!rtl_get_version || !major || !minor || !build) return FALSE;
  OSVERSIONINFOW info {};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtl_get_version(&info) != 0) return FALSE;
  *major = info.dwMajorVersion;
  *minor = info.dwMinorVersion;
  *build = info.dwBuildNumber;
  return TRUE;
}

USHORT GetNativeMachine() {
  const auto is_wow64_process2 = reinterpret_cast<IsWow64Process2Fn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"kernel32"), "IsWow64Process2"));
  if (!is_wow64_process2) return 0;
  USHORT process_machine = 0;
  USHORT native_machine = 0;
  if (is_wow64_process2(GetCurrentProcess(), &process_machine, &native_machine) != 1) return 0;
  return native_machine;
}

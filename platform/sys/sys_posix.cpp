#include "platform/sys/sys.h"

#include "platform/error/last_error.h"
#include "platform/registry/registry.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <string_view>

namespace platform::sys {
namespace {

constexpr const wchar_t* kRecordKey = L"SOFTWARE\\Downloader\\Platform\\Version";

// The record a test put in force; guarded, since any thread may ask for the version.
std::mutex g_injected_mutex;
std::optional<VersionRecord> g_injected;

struct Processor {
  WORD architecture;
  USHORT machine;
};

Processor ProcessorFromMachineName(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") {
    return {PROCESSOR_ARCHITECTURE_AMD64, IMAGE_FILE_MACHINE_AMD64};
  }
  if (machine == "aarch64" || machine == "arm64") {
    return {PROCESSOR_ARCHITECTURE_ARM64, IMAGE_FILE_MACHINE_ARM64};
  }
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
    return {PROCESSOR_ARCHITECTURE_INTEL, IMAGE_FILE_MACHINE_I386};
  }
  if (machine == "ia64") return {PROCESSOR_ARCHITECTURE_IA64, IMAGE_FILE_MACHINE_IA64};
  if (machine.starts_with("arm")) return {PROCESSOR_ARCHITECTURE_ARM, IMAGE_FILE_MACHINE_ARMNT};
  return {PROCESSOR_ARCHITECTURE_UNKNOWN, IMAGE_FILE_MACHINE_UNKNOWN};
}

USHORT MachineOf(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return IMAGE_FILE_MACHINE_I386;
    case PROCESSOR_ARCHITECTURE_ARM: return IMAGE_FILE_MACHINE_ARMNT;
    case PROCESSOR_ARCHITECTURE_IA64: return IMAGE_FILE_MACHINE_IA64;
    case PROCESSOR_ARCHITECTURE_AMD64: return IMAGE_FILE_MACHINE_AMD64;
    case PROCESSOR_ARCHITECTURE_ARM64: return IMAGE_FILE_MACHINE_ARM64;
    default: return IMAGE_FILE_MACHINE_UNKNOWN;
  }
}

std::optional<DWORD> ReadNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
  wchar_t text[128] = {};
  DWORD type = 0;
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  return std::wstring(text);
}

// The registry's changes over the default record.
void ApplyRegistry(VersionRecord& record) {
  platform::RegKeyCloser key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
    return;
  }
  auto set = [&](const wchar_t* name, auto& field) {
    if (auto value = ReadNumber(key.Get(), name)) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
    }
  };
  set(L"PlatformId", record.platform_id);
  set(L"MajorVersion", record.real_major);
  set(L"MinorVersion", record.real_minor);
  set(L"BuildNumber", record.build);
  set(L"SuiteMask", record.suite_mask);
  set(L"ProductType", record.product_type);
  set(L"ProductInfo", record.product_info);
  set(L"ServerR2", record.server_r2);
  if (auto architecture = ReadNumber(key.Get(), L"ProcessorArchitecture")) {
    record.native_architecture = static_cast<WORD>(*architecture);
    record.process_architecture = record.native_architecture;
    record.native_machine = MachineOf(record.native_architecture);
  }
  set(L"NativeMachine", record.native_machine);
  // An unmanifested program sees 6.2 on every system from 6.2 on.
  const bool past_62 = record.real_major > 6 || (record.real_major == 6 && record.real_minor >= 2);
  record.reported_major = past_62 ? 6 : record.real_major;
  record.reported_minor = past_62 ? 2 : record.real_minor;
  set(L"ReportedMajorVersion", record.reported_major);
  set(L"ReportedMinorVersion", record.reported_minor);
  if (auto text = ReadText(key.Get(), L"CSDVersion")) record.service_pack = *text;
}

template <typename Info>
void FillBasic(const VersionRecord& record, DWORD major, DWORD minor, Info* info) {
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = record.build;
  info->dwPlatformId = record.platform_id;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::wcsncpy(info->szCSDVersion, record.service_pack.c_str(), 127);
}

void FillExtended(const VersionRecord& record, OSVERSIONINFOEXW* info) {
  info->wServicePackMajor = 0;
  info->wServicePackMinor = 0;
  info->wSuiteMask = record.suite_mask;
  info->wProductType = record.product_type;
  info->wReserved = 0;
}

void FillSystemInfo(WORD architecture, SYSTEM_INFO* info) {
  if (!info) return;
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = architecture;
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

// The entry points bound by name.
void StandInGetNativeSystemInfo(SYSTEM_INFO* info) {
  FillSystemInfo(CurrentVersionRecord().native_architecture, info);
}

LONG StandInRtlGetVersion(OSVERSIONINFOW* info) {
  const VersionRecord record = CurrentVersionRecord();
  if (!info) return static_cast<LONG>(0xC000000Du);  // STATUS_INVALID_PARAMETER
  if (record.rtl_get_version_status != 0) return record.rtl_get_version_status;
  FillBasic(record, record.real_major, record.real_minor, info);
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    FillExtended(record, reinterpret_cast<OSVERSIONINFOEXW*>(info));
  }
  return 0;
}

BOOL StandInGetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD* type) {
  const VersionRecord record = CurrentVersionRecord();
  if (!type || !record.get_product_info_result) return FALSE;
  *type = record.product_info;
  return record.get_product_info_result;
}

BOOL StandInIsWow64Process2(HANDLE, USHORT* process_machine, USHORT* native_machine) {
  const VersionRecord record = CurrentVersionRecord();
  if (!process_machine) return FALSE;
  *process_machine = IMAGE_FILE_MACHINE_UNKNOWN;  // the program runs natively
  if (native_machine) *native_machine = record.native_machine;
  return record.is_wow64_process2_result;
}

BOOL StandInIsWow64Process(HANDLE, BOOL* wow64) {
  if (!wow64) return FALSE;
  *wow64 = FALSE;
  return TRUE;
}

BOOLEAN StandInWow64EnableWow64FsRedirection(BOOLEAN) { return 1; }

// A native program has no WOW64 folder, as on a system without WOW64.
UINT StandInGetSystemWow64DirectoryA(char*, UINT) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

UINT StandInGetSystemWow64DirectoryW(wchar_t*, UINT) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

BOOL StandInIsWow64Message() { return FALSE; }

template <typename Fn>
FARPROC Erase(Fn function) {
  return reinterpret_cast<FARPROC>(function);
}

}  // namespace

struct SystemModule {
  const wchar_t* name;
};

namespace {

SystemModule g_kernel32{L"kernel32"};
SystemModule g_ntdll{L"ntdll"};
SystemModule g_user32{L"user32"};

std::wstring FoldModuleName(const wchar_t* name) {
  std::wstring folded;
  for (const wchar_t* p = name; *p; ++p) {
    folded += (*p >= L'A' && *p <= L'Z') ? static_cast<wchar_t>(*p - L'A' + L'a') : *p;
  }
  if (folded.size() > 4 && folded.ends_with(L".dll")) folded.resize(folded.size() - 4);
  return folded;
}

}  // namespace

VersionRecord DefaultVersionRecord() {
  VersionRecord record;
  utsname names {};
  const Processor processor =
      uname(&names) == 0 ? ProcessorFromMachineName(names.machine) : Processor{};
  record.native_architecture = processor.architecture;
  record.process_architecture = processor.architecture;
  record.native_machine = processor.machine;
  return record;
}

VersionRecord CurrentVersionRecord() {
  {
    std::lock_guard lock(g_injected_mutex);
    if (g_injected) return *g_injected;
  }
  VersionRecord record = DefaultVersionRecord();
  ApplyRegistry(record);
  return record;
}

ScopedVersionRecord::ScopedVersionRecord(const VersionRecord& record) {
  std::lock_guard lock(g_injected_mutex);
  previous_ = g_injected;
  g_injected = record;
}

ScopedVersionRecord::~ScopedVersionRecord() {
  std::lock_guard lock(g_injected_mutex);
  g_injected = previous_;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  const VersionRecord record = CurrentVersionRecord();
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!record.basic_available) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  FillBasic(record, record.reported_major, record.reported_minor, info);
  return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
  const VersionRecord record = CurrentVersionRecord();
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!record.basic_available || !record.extended_available) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  FillBasic(record, record.reported_major, record.reported_minor, info);
  FillExtended(record, info);
  return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  FillSystemInfo(CurrentVersionRecord().process_architecture, info);
}

int GetSystemMetrics(int index) {
  return index == SM_SERVERR2 ? CurrentVersionRecord().server_r2 : 0;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

SystemModule* GetSystemModuleHandle(const wchar_t* name) {
  if (!name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::wstring folded = FoldModuleName(name);
  for (SystemModule* module : {&g_kernel32, &g_ntdll, &g_user32}) {
    if (folded == module->name) return module;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

SystemModule* LoadSystemModule(const wchar_t* name) { return GetSystemModuleHandle(name); }

BOOL FreeSystemModule(SystemModule* module) {
  if (module == &g_kernel32 || module == &g_ntdll || module == &g_user32) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

FARPROC GetSystemProcAddress(SystemModule* module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const VersionRecord record = CurrentVersionRecord();
  const std::string_view wanted(name);
  FARPROC found = nullptr;
  if (module == &g_kernel32) {
    if (wanted == "GetNativeSystemInfo" && record.has_get_native_system_info) {
      found = Erase(&StandInGetNativeSystemInfo);
    } else if (wanted == "GetProductInfo" && record.has_get_product_info) {
      found = Erase(&StandInGetProductInfo);
    } else if (wanted == "IsWow64Process2" && record.has_is_wow64_process2) {
      found = Erase(&StandInIsWow64Process2);
    } else if (record.has_wow64_functions) {
      if (wanted == "IsWow64Process") found = Erase(&StandInIsWow64Process);
      if (wanted == "Wow64EnableWow64FsRedirection") {
        found = Erase(&StandInWow64EnableWow64FsRedirection);
      }
      if (wanted == "GetSystemWow64DirectoryA") found = Erase(&StandInGetSystemWow64DirectoryA);
      if (wanted == "GetSystemWow64DirectoryW") found = Erase(&StandInGetSystemWow64DirectoryW);
    }
  } else if (module == &g_ntdll) {
    if (wanted == "RtlGetVersion" && record.has_rtl_get_version) {
      found = Erase(&StandInRtlGetVersion);
    }
  } else if (module == &g_user32) {
    if (wanted == "IsWow64Message" && record.has_wow64_functions) {
      found = Erase(&StandInIsWow64Message);
    }
  }
  if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
  return found;
}

}  // namespace platform::sys
